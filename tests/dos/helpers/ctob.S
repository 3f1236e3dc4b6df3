# CTOB.COM: stays resident and sends the requests that name drive C to drive
# B instead: the paths of services 3Ch, 3Dh and 5Bh that begin with "C:" (the
# caller's text is left alone: a copy goes to DOS) and drive 3 of service
# 36h. So a write-protected floppy in B can stand as drive C, which no disk
# that qemu emulates can be.
        .code16
        .include "common.inc"
        .text
        .globl  _start
_start: jmp     install

hook:   cmp     $0x36, %ah
        jne     1f
        cmp     $3, %dl
        jne     chain
        mov     $2, %dl
        jmp     chain
1:      cmp     $0x3C, %ah
        je      path
        cmp     $0x3D, %ah
        je      path
        cmp     $0x5B, %ah
        je      path
chain:  ljmpw   *%cs:previous

path:   push    %si
        mov     %dx, %si
        cmpb    $':', 1(%si)
        jne     2f
        cmpb    $'C', (%si)
        je      3f
        cmpb    $'c', (%si)
        je      3f
2:      pop     %si
        jmp     chain
3:      push    %di
        push    %es
        push    %ax
        push    %cs
        pop     %es
        mov     $copy, %di
4:      lodsb                           # DS:SI, the caller's path, to CS:copy
        stosb
        test    %al, %al
        jnz     4b
        movb    $'B', %es:copy
        pop     %ax
        pop     %es
        pop     %di
        pop     %si
        push    %ds
        push    %dx
        push    %cs
        pop     %ds
        mov     $copy, %dx
        pushf
        lcall   *%cs:previous
        pop     %dx                     # pops leave DOS's flags as they are
        pop     %ds
        retf    $2

previous: .word 0, 0
copy:   .skip   128
resident_end:

install:
        stay_resident_on_int21
