# KEYBREAK.COM: writes the extended break setting that KEYFEED.COM saw when it
# answered a key read, as "0" or "1" and CR LF ("/" when it answered none).
        .code16
        .text
        .globl  _start
_start:
        mov     $0x40, %ax
        mov     %ax, %es
        mov     %es:0xF0, %al
        add     %al, setting
        mov     $0x40, %ah
        mov     $1, %bx
        mov     $3, %cx
        mov     $setting, %dx
        int     $0x21
        mov     $0x4C00, %ax
        int     $0x21
setting: .ascii "0\r\n"
