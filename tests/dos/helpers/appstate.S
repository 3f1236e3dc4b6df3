# APPSTATE.COM: writes APPEND's state word (INT 2Fh B706h) as four hex
# digits and CR LF, or "none" when APPEND is not installed (B700h).
        .code16
        .include "common.inc"
        .text
        .globl  _start
_start:
        mov     $0xB700, %ax
        int     $0x2F
        mov     $none, %dx
        cmp     $0xFF, %al
        jne     2f
        mov     $0xB706, %ax
        int     $0x2F
        mov     %bx, %dx
        mov     $digits, %di
        mov     $4, %cx
1:      rol     $4, %dx
        mov     %dl, %al
        store_hex_digit
        loop    1b
        mov     $digits, %dx
2:      mov     $0x40, %ah
        mov     $1, %bx
        mov     $6, %cx
        int     $0x21
        mov     $0x4C00, %ax
        int     $0x21
digits: .ascii  "0000\r\n"
none:   .ascii  "none\r\n"
