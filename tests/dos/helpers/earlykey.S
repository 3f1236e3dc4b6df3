# EARLYKEY.COM MODE[SIZE] FILE PROGRAM TAIL: runs PROGRAM with TAIL, the extended
# break checking on, and a Ctrl-C in the BIOS keyboard buffer at the
# program's first DOS call: MODE S puts it there before that call reaches
# DOS, as a key waiting at the start; MODE A right after the call returns.
# The break handler in force stays the system's, as under the shell. FILE
# then gets "TT CC FF B" and CR LF in hex: how the program ended (4Dh: AH
# the type, 1 for Ctrl-C, and AL its status), the AH of its first call, and
# the break setting after it (0 or 1). The exit status is the program's.
# SIZE, hex digits after the mode: the program gets a block of at most SIZE
# paragraphs (DOS takes the copy of the environment from it too).
        .code16
        .include "common.inc"
        helper_start no_exec
        first_tail_char
        mov     %al, mode
        xor     %bx, %bx                # SIZE, from hex digits
1:      lodsb
        cmp     $' ', %al
        je      2f
        shift_in_hex_digit
        jmp     1b
2:      mov     %bx, room
6:      lodsb
        cmp     $' ', %al
        je      6b
        lea     -1(%si), %dx
        mov     %dx, file
        call    word_end
3:      lodsb
        cmp     $' ', %al
        je      3b
        lea     -1(%si), %dx
        mov     %dx, path
        call    word_end
        copy_tail_rest

        mov     $0x3300, %ax
        int     $0x21
        mov     %dl, break_before
        mov     $0x3301, %ax
        mov     $1, %dl
        int     $0x21
        mov     $0x3521, %ax
        int     $0x21
        mov     %bx, previous
        mov     %es, previous + 2
        mov     $0x2521, %ax
        mov     $hook, %dx
        int     $0x21
        cmpw    $0, room
        je      7f
        mov     $0xFFFF, %bx            # hold all of the largest free block but SIZE
        mov     $0x48, %ah
        int     $0x21
        sub     room, %bx
        jbe     7f
        dec     %bx                     # the header of the free rest
        mov     $0x48, %ah
        int     $0x21
        jc      no_exec
7:

        exec_program
        push    %cs
        pop     %ds
        push    %cs
        pop     %es
        cld
        pushf
        mov     $0x40, %ax              # a key the program left goes, unread
        mov     %ax, %es
        mov     %es:0x1C, %ax
        mov     %ax, %es:0x1A
        push    %cs
        pop     %es
        popf
        sti
        jc      no_exec
        push    %ds
        lds     previous, %dx
        mov     $0x2521, %ax
        int     $0x21
        pop     %ds
        mov     $0x3300, %ax
        int     $0x21
        add     %dl, result + 9
        mov     $0x3301, %ax
        mov     break_before, %dl
        int     $0x21
        mov     $0x4D, %ah
        int     $0x21
        mov     %al, status
        mov     $result, %di
        call    hex2
        inc     %di
        mov     status, %ah
        call    hex2
        inc     %di
        mov     first, %ah
        call    hex2

        mov     $0x3C, %ah
        xor     %cx, %cx
        mov     file, %dx
        int     $0x21
        jc      no_exec
        mov     %ax, %bx
        mov     $0x40, %ah
        mov     $result_end - result, %cx
        mov     $result, %dx
        int     $0x21
        mov     $0x3E, %ah
        int     $0x21
        mov     status, %al
        mov     $0x4C, %ah
        int     $0x21

no_exec:
        push    %cs
        pop     %ds
        mov     $0x40, %ah
        mov     $1, %bx
        mov     $exec_failed_end - exec_failed, %cx
        mov     $exec_failed, %dx
        int     $0x21
        mov     $0x4C01, %ax
        int     $0x21

# SI past the word that starts at SI - 1: the word ends in a zero; AL = the
# blank or CR that ended it.
word_end:
1:      lodsb
        cmp     $' ', %al
        je      2f
        cmp     $'\r', %al
        jne     1b
2:      movb    $0, -1(%si)
        ret

# AH as two hex digits at DI, DI moved on.
hex2:   mov     %ah, %al
        mov     $4, %cl
        shr     %cl, %al
        store_hex_digit
        mov     %ah, %al
        store_hex_digit
        ret

# The first call after this program's 4B00h is the program's.
hook:   cmpb    $0, %cs:armed
        jne     first_call
        cmp     $0x4B, %ah
        jne     chain
        movb    $1, %cs:armed
chain:  ljmpw   *%cs:previous
first_call:
        movb    $0, %cs:armed
        mov     %ah, %cs:first
        cmpb    $'A', %cs:mode
        je      1f
        call    put_ctrl_c
        jmp     chain
1:      pushf
        lcallw  *%cs:previous
        call    put_ctrl_c
        sti
        lret    $2                      # with the flags DOS gave back

# Ctrl-C: scan code 2Eh, character 03h.
        put_bios_key put_ctrl_c, 0x2E03

exec_failed:
        .ascii  "\r\nEARLYKEY: the program could not be run\r\n"
exec_failed_end:
result: .ascii  "00 00 00 0\r\n"
result_end:

        .balign 2
parameters:
        .word   0                       # a copy of this program's environment
tail_pointer:
        .word   tail, 0
fcbs:   .word   0x5C, 0, 0x6C, 0
previous:       .word 0, 0
file:           .word 0
room:           .word 0
path:           .word 0
saved_ss:       .word 0
saved_sp:       .word 0
armed:          .byte 0
first:          .byte 0
mode:           .byte 0
status:         .byte 0
break_before:   .byte 0
tail:   .skip   128
        .balign 16
        .skip   256
stack_top:
