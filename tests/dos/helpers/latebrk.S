# LATEBRK.COM: stays resident. LATEBRK.COM A arms it: when the next program
# has written the key prompt's last letter (the "m" after an "H", through
# 06h), a Ctrl-Break is typed as the BIOS keyboard types one (the buffer
# emptied, a 0000h key, INT 1Bh), and the key that the program's next 0Ch
# request reads is kept. LATEBRK.COM D writes that key as two hex digits,
# or "--" when no 0Ch request returned, and CR LF.
        .code16
        .include "common.inc"
        .text
        .globl  _start
_start: jmp     install

        .equ    query, 0xFB1B           # AX of the request to the resident copy: ES:BX its block

hook:   cmp     $query, %ax
        jne     1f
        push    %cs
        pop     %es
        mov     $stage, %bx
        iret
1:      cmpb    $0, %cs:stage
        je      chain
        cmp     $0x0C, %ah
        je      key
        cmp     $0x06, %ah
        jne     chain
        cmpb    $1, %cs:stage
        jne     2f
        cmp     $'H', %dl
        jne     chain
        movb    $2, %cs:stage
        jmp     chain
2:      cmpb    $2, %cs:stage
        jne     chain
        cmp     $'m', %dl
        jne     chain
        movb    $3, %cs:stage
        pushf
        lcall   *%cs:previous
        call    type_break
        iret
key:    cmpb    $3, %cs:stage
        jne     chain
        pushf
        lcall   *%cs:previous
        mov     %al, %cs:read
        movb    $1, %cs:returned
        movb    $0, %cs:stage
        iret
chain:  ljmpw   *%cs:previous

type_break:
        push    %ax
        push    %ds
        mov     $0x40, %ax
        mov     %ax, %ds
        cli
        mov     0x1A, %ax               # the buffer emptied, then a 0000h key
        mov     %ax, 0x1C
        push    %bx
        mov     %ax, %bx
        movw    $0, (%bx)
        add     $2, %ax
        cmp     $0x3E, %ax
        jb      1f
        mov     $0x1E, %ax
1:      mov     %ax, 0x1C
        pop     %bx
        orb     $0x80, 0x71             # the BIOS's break flag
        sti
        int     $0x1B
        pop     %ds
        pop     %ax
        ret

previous: .word 0, 0
stage:  .byte   0                       # the block: 0 off, 1 armed, 2 "H" seen, 3 typed
returned: .byte 0
read:   .byte   0
resident_end:

install:
        first_tail_char
        and     $0xDF, %al
        cmp     $'D', %al
        je      dump
        cmp     $'A', %al
        je      arm
        stay_resident_on_int21

arm:    mov     $query, %ax
        int     $0x21
        movb    $1, %es:(%bx)
        movb    $0, %es:1(%bx)
        mov     $0x4C00, %ax
        int     $0x21

dump:   mov     $query, %ax
        int     $0x21
        movb    $0, %es:(%bx)
        cmpb    $0, %es:1(%bx)
        je      1f
        mov     %es:2(%bx), %al
        mov     $line, %di
        push    %ax
        shr     $4, %al
        store_hex_digit
        pop     %ax
        store_hex_digit
1:      mov     $0x40, %ah
        mov     $1, %bx
        mov     $4, %cx
        mov     $line, %dx
        int     $0x21
        mov     $0x4C00, %ax
        int     $0x21

line:   .ascii  "--\r\n"
