# CRITICAL.COM code flags attributes extended (hex): stays resident and makes
# the next write to a file (service 40h, handle 5 or above) fail through the
# critical-error call, building the call's stack and registers as DOS does;
# service 59h asked during the call answers `extended`. When that code is 0
# (write-protected), the next disk reset (0Dh) raises the same, with only
# Retry and Ignore allowed. Each answer is carried out as DOS would: Ignore
# goes on, Fail returns 53h with the carry flag set, and every other answer,
# Fail where it is not allowed or before DOS 3.0 included, ends the program
# with status 0 (Abort).
        .code16
        .include "common.inc"
        .text
        .globl  _start
_start: jmp     install

        .equ    fail_allowed, 0x08
        .equ    reset_flags, 0x31       # a disk write; Retry and Ignore allowed

hook:   cmp     $0x59, %ah
        jne     1f
        cmpb    $0, %cs:inside
        je      chain
        mov     %cs:extended, %ax
        iret
1:      movb    $0, %cs:inside          # an unwind by hand never came back
        cmp     $0x40, %ah
        je      write
        cmp     $0x0D, %ah
        je      reset
chain:  ljmpw   *%cs:previous

write:  cmpb    $0, %cs:armed
        je      chain
        cmp     $5, %bx
        jb      chain
        movb    $0, %cs:armed
        push    %ax
        mov     %cs:code, %ax
        mov     %ax, %cs:code_now
        cmp     $0, %ax
        jne     1f
        movb    $1, %cs:armed + 1       # the reset that follows it
1:
        mov     %cs:flags, %al
        mov     %al, %cs:flags_now
        pop     %ax
        call    raise
        jmp     answer

reset:  cmpb    $0, %cs:armed + 1
        je      chain
        movb    $0, %cs:armed + 1
        movw    $0, %cs:code_now        # write-protected
        movb    $reset_flags, %cs:flags_now
        call    raise

# AL is the answer, AH the flags the call was made with, the caller's
# registers are on the stack.
answer: cmp     $0, %al
        je      ignore
        cmp     $3, %al
        jne     abort
        test    $fail_allowed, %ah
        jz      abort
        push    %ax
        push    %bx
        push    %cx
        mov     $0x3000, %ax
        int     $0x21
        cmp     $3, %al                 # no Fail before DOS 3.0
        pop     %cx
        pop     %bx
        pop     %ax
        jb      abort
        call    restore
        push    %bp
        mov     %sp, %bp
        orb     $1, 6(%bp)
        pop     %bp
        mov     $0x53, %ax
        iret
ignore: call    restore
        cmpb    $0x40, %cs:service
        jne     1f
        mov     %cx, %ax                # every byte written
1:      push    %bp
        mov     %sp, %bp
        andb    $0xFE, 6(%bp)
        pop     %bp
        iret
abort:  movw    $0, %cs:armed
        mov     $0x4C00, %ax
        jmp     chain

# Pushes the caller's registers and calls INT 24h with AH = flags_now and
# DI = code_now; returns with the answer in AL and the flags in AH.
raise:  pop     %cs:return
        mov     %ah, %cs:service
        push    %es
        push    %ds
        push    %bp
        push    %di
        push    %si
        push    %dx
        push    %cx
        push    %bx
        push    %ax
        mov     %cs:code_now, %di
        mov     %cs:flags_now, %ah
        mov     %cs, %bp
        mov     $header, %si
        mov     $2, %al                 # drive C
        movb    $1, %cs:inside
        int     $0x24
        movb    $0, %cs:inside
        mov     %cs:flags_now, %ah
        jmp     *%cs:return

restore:
        pop     %cs:return
        add     $2, %sp                 # the caller's AX
        pop     %bx
        pop     %cx
        pop     %dx
        pop     %si
        pop     %di
        pop     %bp
        pop     %ds
        pop     %es
        jmp     *%cs:return

previous: .word 0, 0
armed:  .byte   1, 0                    # the write, the reset after a write-protect error
inside: .byte   0
service: .byte  0
flags_now: .byte 0
return: .word   0
code:   .word   0
code_now: .word 0
flags:  .byte   0
extended: .word 0
header: .word   0xFFFF, 0xFFFF, 0       # device header: next, attributes at +4
resident_end:

install:
        mov     $0x81, %si
        call    hex
        mov     %ax, code
        call    hex
        mov     %al, flags
        call    hex
        mov     %ax, header + 4
        call    hex
        mov     %ax, extended
        stay_resident_on_int21

# AX = the hex number at SI, leading blanks skipped; SI past it.
hex:    xor     %dx, %dx
1:      lodsb
        cmp     $' ', %al
        je      1b
2:      cmp     $'9', %al
        jbe     3f
        and     $0xDF, %al
        sub     $7, %al                 # 'A' lands on 10
3:      sub     $'0', %al
        cmp     $15, %al
        ja      4f
        shl     $4, %dx
        or      %al, %dl
        lodsb
        jmp     2b
4:      dec     %si
        mov     %dx, %ax
        ret
