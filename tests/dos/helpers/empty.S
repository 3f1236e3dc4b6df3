# EMPTY.COM PATH: makes PATH an empty file (service 3Ch), as no shell command
# does on every kernel here. Ends with status 1 when DOS refuses.
        .code16
        .include "common.inc"
        .arch   i8086
        .text
        .globl  _start
_start:
        first_tail_char
        lea     -1(%si), %dx            # the path starts here
2:      cmp     $'\r', %al
        je      3f
        lodsb
        jmp     2b
3:      movb    $0, -1(%si)             # zero-terminated in place of the CR
        mov     $0x3C00, %ax
        xor     %cx, %cx
        int     $0x21
        jc      4f
        mov     %ax, %bx
        mov     $0x3E, %ah
        int     $0x21
        mov     $0x4C00, %ax
        int     $0x21
4:      mov     $0x4C01, %ax
        int     $0x21
