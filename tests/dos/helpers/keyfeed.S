# KEYFEED.COM: stays resident and answers the next blocking key read of the
# BIOS (INT 16h, AH = 00h or 10h) with one "x"; every other request, and every
# read after that one, goes on to the previous handler. Each run queues one key.
        .code16
        .text
        .globl  _start
_start:
        jmp     install

handler:
        cmpb    $0, %cs:pending
        je      chain
        cmp     $0x00, %ah
        je      give
        cmp     $0x10, %ah
        je      give
chain:  ljmpw   *%cs:previous
give:   movb    $0, %cs:pending
        mov     $0x2D78, %ax            # scan code and character of "x"
        iret

pending:  .byte 1
previous: .word 0, 0
resident_end:

install:
        mov     $0x3516, %ax
        int     $0x21
        mov     %bx, previous
        mov     %es, previous + 2
        mov     $0x2516, %ax
        mov     $handler, %dx
        int     $0x21
        mov     $0x3100, %ax
        mov     $(0x100 + 0x40 + 15) / 16, %dx  # the prefix and the handler
        int     $0x21
