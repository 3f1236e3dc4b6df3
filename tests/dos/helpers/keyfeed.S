# KEYFEED.COM: stays resident and answers the next blocking key read of the
# BIOS (INT 16h, AH = 00h or 10h) with one "x"; every other request, and every
# read after that one, goes on to the previous handler. Each run queues one key.
# The extended break setting in force when the key is read goes into the
# intra-application area at 0040:00F0 (FFh until then) for KEYBREAK.COM.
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
        push    %ds
        push    %dx
        mov     $0x3300, %ax
        int     $0x21
        mov     $0x40, %ax
        mov     %ax, %ds
        mov     %dl, 0xF0
        pop     %dx
        pop     %ds
        mov     $0x2D78, %ax            # scan code and character of "x"
        iret

pending:  .byte 1
previous: .word 0, 0
resident_end:

install:
        mov     $0x40, %ax
        mov     %ax, %es
        movb    $0xFF, %es:0xF0
        mov     $0x3516, %ax
        int     $0x21
        mov     %bx, previous
        mov     %es, previous + 2
        mov     $0x2516, %ax
        mov     $handler, %dx
        int     $0x21
        mov     $0x3100, %ax
        mov     $resident_end + 15, %dx
        shr     $4, %dx                 # paragraphs from the prefix on
        int     $0x21
