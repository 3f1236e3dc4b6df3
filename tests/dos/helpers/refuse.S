# REFUSE.COM O|C: stays resident and refuses one request as DOS would, carry
# set and the code in AX, without doing it. O: the first open for reading
# and writing (3D02h) gets "file not found" (02h), so that a create meets a
# file that is there. C: the second close (3Eh) of a file handle (5 or
# above) gets "invalid handle" (06h), the handle left open: the save file's
# final close, after the probe's.
        .code16
        .include "common.inc"
        .text
        .globl  _start
_start: jmp     install

hook:   cmpb    $0, %cs:armed
        je      chain
        cmp     $0x3D02, %ax
        jne     1f
        cmpb    $'O', %cs:mode
        jne     chain
        mov     $0x02, %ax
        jmp     refuse
1:      cmp     $0x3E, %ah
        jne     chain
        cmpb    $'C', %cs:mode
        jne     chain
        cmp     $5, %bx
        jb      chain
        decb    %cs:closes_to_pass
        jns     chain
        mov     $0x06, %ax
refuse: movb    $0, %cs:armed
        push    %bp
        mov     %sp, %bp
        orb     $1, 6(%bp)              # the caller's flags: carry set
        pop     %bp
        iret
chain:  ljmpw   *%cs:previous

previous:       .word   0, 0
mode:           .byte   0
armed:          .byte   1
closes_to_pass: .byte   1
resident_end:

install:
        first_tail_char
        and     $0xDF, %al              # upper case
        mov     %al, mode
        stay_resident_on_int21
