# ROOM.COM SIZE [/Z] PROGRAM TAIL: runs PROGRAM with TAIL in a block of
# exactly SIZE paragraphs (hex digits) and watches the memory around it. It
# lays memory out as [a free slot for the environment copy] [one paragraph
# kept, so that free blocks do not merge] [the free hole of SIZE] [a block
# over the rest of memory, filled with a pattern]; DOS puts a .COM into the
# largest free block, the hole. Afterwards the pattern, the chain of
# memory-block headers and the program's prefix (at the hole, ending where
# the hole ends) are checked. All well: it ends with the program's exit
# status and says nothing; else it says what broke and ends with status 1.
# /Z forgives what DOSBox's loader leaves at the program's FFFAh, whatever
# the block's size: the words 100h, the program's segment and 0.
        .code16
        .include "common.inc"
        helper_start no_layout
        first_tail_char
        xor     %bx, %bx                # the size, from hex digits
1:      cmp     $' ', %al
        je      2f
        shift_in_hex_digit
        lodsb
        jmp     1b
2:      mov     %bx, hole_size
        lodsb
        cmp     $' ', %al
        je      2b
        cmp     $'/', %al
        jne     3f
        movb    $1, forgive_top
        lodsb
        jmp     2b
3:      lea     -1(%si), %dx            # the program's path
        mov     %dx, path
4:      lodsb
        cmp     $' ', %al
        je      5f
        cmp     $'\r', %al
        jne     4b
5:      movb    $0, -1(%si)             # the path ends; its tail follows
        copy_tail_rest

        mov     0x2C, %ax               # the environment: its copy goes in the slot
        dec     %ax
        mov     %ax, %es
        mov     %es:3, %bx
        add     $8, %bx                 # room for the program's path after it
        call    allocate
        mov     %ax, slot
        call    allocate_rest           # the rest, cut down to the paragraph kept:
        mov     %ax, %es                # a block of one would go into a gap below
        mov     %ax, %dx
        mov     $1, %bx
        mov     $0x4A, %ah
        int     $0x21
        jc      no_layout
        mov     hole_size, %bx
        call    allocate
        mov     %ax, hole
        sub     $2, %ax
        cmp     %dx, %ax
        jne     no_layout
        call    allocate_rest
        mov     %bx, pattern_size
        mov     %ax, pattern
        mov     hole, %bx
        add     hole_size, %bx
        inc     %bx
        cmp     %bx, %ax
        jne     no_layout               # the pattern must start right above the hole
        call    fill
        mov     slot, %es
        mov     $0x49, %ah
        int     $0x21
        mov     hole, %es
        mov     $0x49, %ah
        int     $0x21

        exec_program
        sti
        push    %cs
        pop     %ds
        push    %cs
        pop     %es
        cld
        jc      no_exec
        mov     $0x4D, %ah
        int     $0x21
        mov     %al, status

        cmpb    $0, forgive_top
        je      1f
        mov     hole, %ax               # the paragraph of the program's FFFEh
        add     $0x0FFF, %ax
        mov     %ax, %bx
        sub     pattern, %bx
        cmp     pattern_size, %bx
        jae     1f
        mov     %ax, %es
        cmpw    $0x100, %es:0x0A
        jne     1f
        mov     hole, %bx
        cmp     %bx, %es:0x0C
        jne     1f
        cmpw    $0, %es:0x0E
        jne     1f
        mov     $0x0A, %di
        mov     $3, %cx
        rep stosw
1:      call    check
        mov     $0x52, %ah              # the first header: the word before ES:BX
        int     $0x21
        mov     %es:-2(%bx), %ax
        mov     $0x2000, %cx            # more headers than there can be
8:      mov     %ax, %es
        cmpb    $'Z', %es:0
        je      9f
        cmpb    $'M', %es:0
        jne     broken_chain
        add     %es:3, %ax
        inc     %ax
        loop    8b
        jmp     broken_chain
9:      mov     pattern, %ax            # the pattern block's header, as it was made
        dec     %ax
        mov     %ax, %es
        mov     %cs, %ax
        cmp     %ax, %es:1
        jne     broken_chain
        mov     pattern_size, %ax
        cmp     %ax, %es:3
        jne     broken_chain
        mov     hole, %es               # the program's prefix: INT 20h, its block's end
        cmpw    $0x20CD, %es:0
        jne     elsewhere
        mov     hole, %ax
        add     hole_size, %ax
        cmp     %ax, %es:2
        jne     elsewhere
        mov     status, %al
        mov     $0x4C, %ah
        int     $0x21

# AX = a new block of BX paragraphs.
allocate:
        mov     $0x48, %ah
        int     $0x21
        jc      no_layout
        ret

# AX = a new block over the largest free one, BX its paragraphs.
allocate_rest:
        mov     $0xFFFF, %bx
        mov     $0x48, %ah
        int     $0x21
        jmp     allocate

# Every paragraph of the pattern block holds its own segment 8 times.
fill:   mov     pattern, %dx
        mov     pattern_size, %bx
1:      mov     %dx, %es
        xor     %di, %di
        mov     %dx, %ax
        mov     $8, %cx
        rep stosw
        inc     %dx
        dec     %bx
        jnz     1b
        ret

check:  mov     pattern, %dx
        mov     pattern_size, %bx
1:      mov     %dx, %es
        xor     %di, %di
        mov     %dx, %ax
        mov     $8, %cx
        repe scasw
        jne     2f
        inc     %dx
        dec     %bx
        jnz     1b
        ret
2:      mov     $overwritten, %si
        jmp     fault

no_layout:
        mov     $layout_failed, %si
        jmp     say
no_exec:
        mov     $exec_failed, %si
        jmp     say
broken_chain:
        mov     %es, %dx
        mov     $chain_broken, %si
        jmp     fault
elsewhere:
        mov     $not_in_hole, %si
        jmp     say

# The text at SI, then the segment in DX as hex and CR LF; status 1.
fault:  push    %cs
        pop     %ds
        push    %cs
        pop     %es
        call    print
        mov     $segment_digits, %di
        mov     $4, %cx
1:      push    %cx
        mov     $4, %cl
        rol     %cl, %dx
        pop     %cx
        mov     %dl, %al
        store_hex_digit
        loop    1b
        mov     $segment_digits, %si
say:    push    %cs
        pop     %ds
        call    print
        mov     $0x4C01, %ax
        int     $0x21

# Writes the text at SI, up to its '$', to standard output; keeps DX.
print:  push    %dx
        mov     %si, %dx
        xor     %cx, %cx
1:      lodsb
        cmp     $'$', %al
        je      2f
        inc     %cx
        jmp     1b
2:      mov     $0x40, %ah
        mov     $1, %bx
        int     $0x21
        pop     %dx
        ret

overwritten:
        .ascii  "\r\nROOM: the pattern above the block was overwritten at $"
chain_broken:
        .ascii  "\r\nROOM: the chain of memory-block headers is broken at $"
segment_digits:
        .ascii  "0000\r\n$"
layout_failed:
        .ascii  "\r\nROOM: the memory could not be laid out\r\n$"
exec_failed:
        .ascii  "\r\nROOM: the program could not be run\r\n$"
not_in_hole:
        .ascii  "\r\nROOM: the program did not run in the hole\r\n$"

        .balign 2
parameters:
        .word   0                       # a copy of this program's environment
tail_pointer:
        .word   tail, 0
fcbs:   .word   0x5C, 0, 0x6C, 0
hole_size:      .word 0
hole:           .word 0
slot:           .word 0
pattern:        .word 0
pattern_size:   .word 0
path:           .word 0
saved_ss:       .word 0
saved_sp:       .word 0
status:         .byte 0
forgive_top:    .byte 0
tail:   .skip   128
        .balign 16
        .skip   256
stack_top:
