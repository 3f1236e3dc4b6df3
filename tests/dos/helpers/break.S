# BREAK.COM [0|1]: with an argument, sets the extended break setting
# (service 33h/01h); without, writes it (33h/00h) as "0" or "1" and CR LF to
# standard output.
        .code16
        .include "common.inc"
        .text
        .globl  _start
_start:
        first_tail_char
        sub     $'0', %al
        cmp     $1, %al
        ja      show
        mov     %al, %dl
        mov     $0x3301, %ax
        int     $0x21
        jmp     done
show:   mov     $0x3300, %ax
        int     $0x21
        add     %dl, setting
        mov     $0x40, %ah
        mov     $1, %bx
        mov     $3, %cx
        mov     $setting, %dx
        int     $0x21
done:   mov     $0x4C00, %ax
        int     $0x21
setting: .ascii "0\r\n"
