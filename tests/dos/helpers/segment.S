# SEGMENT.COM: writes its own code segment as four hex digits and CR LF. Run
# right before QUELVAN.COM, whose name is as long (so its environment copy is
# as large), it is loaded where the program will be.
        .code16
        .include "common.inc"
        .text
        .globl  _start
_start:
        mov     %cs, %dx
        mov     $digits, %di
        mov     $4, %cx
1:      rol     $4, %dx
        mov     %dl, %al
        store_hex_digit
        loop    1b
        mov     $0x40, %ah
        mov     $1, %bx
        mov     $6, %cx
        mov     $digits, %dx
        int     $0x21
        mov     $0x4C00, %ax
        int     $0x21
digits: .ascii  "0000\r\n"
