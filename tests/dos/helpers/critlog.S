# CRITLOG.COM: stays resident and writes down every critical-error call that a
# real DOS makes to a program's own handler, then hands the call on to it
# unchanged. For each call: the INT 21h request in progress (AH), how many
# writes and closes on a file (handle 5 or above) had been asked by then, the
# call's AH and DI, the device attributes, service 59h's answer, and what the
# request finally returned (AX, carry). CRITLOG.COM D writes the log as text
# lines and empties it. A program's handler is found when it sets vector 24h,
# and its requests are counted from then on.
        .code16
        .include "common.inc"
        .text
        .globl  _start
_start: jmp     install

        .equ    query, 0xFB24           # AX of the log request: ES:BX the log
        .equ    entry_size, 14
        .equ    entries, 8
        # entry: 0 request, 1 writes, 2 closes, 3 AH, 4 DI, 6 attributes,
        # 8 extended error, 10 AX returned, 12 carry returned

hook:   cmp     $query, %ax
        jne     1f
        push    %cs
        pop     %es
        mov     $count, %bx
        iret
1:      cmpb    $0, %cs:inside          # the handler's own requests pass
        jne     chain
        cmp     $0x2524, %ax
        je      vector
        mov     %ah, %cs:request
        cmp     $5, %bx
        jb      2f
        cmp     $0x40, %ah
        jne     3f
        incb    %cs:writes
3:      cmp     $0x3E, %ah
        jne     2f
        incb    %cs:closes
2:      movb    $0, %cs:raised
        # DOS gets the caller's flags, not those of the compares above: a
        # service that sets no flag hands them back, and EDR-DOS's shell
        # reads the carry after such calls.
        pushf
        push    %bp
        mov     %sp, %bp
        push    %ax
        mov     8(%bp), %ax
        mov     %ax, 2(%bp)
        pop     %ax
        pop     %bp
        lcall   *%cs:previous
        pushf
        setc    %cs:carry
        movb    $0, %cs:inside
        cmpb    $0, %cs:raised
        je      4f
        push    %bx
        push    %ax
        mov     %cs:current, %bx
        mov     %ax, %cs:10(%bx)
        mov     %cs:carry, %al
        mov     %al, %cs:12(%bx)
        pop     %ax
        pop     %bx
4:      popf
        retf    $2                      # with the flags DOS returned
chain:  ljmpw   *%cs:previous

vector: movb    $0, %cs:writes          # a program starts: count its requests
        movb    $0, %cs:closes
        mov     %dx, %cs:target
        mov     %ds, %cs:target + 2
        push    %ds
        push    %dx
        push    %cs
        pop     %ds
        mov     $wrapper, %dx
        pushf
        lcall   *%cs:previous
        pop     %dx
        pop     %ds
        iret

# Entered by DOS in place of the program's handler: it records, then jumps
# on, so that the handler finds DOS's stack exactly as DOS left it.
wrapper:
        movb    $1, %cs:inside
        movb    $1, %cs:raised
        push    %ax
        push    %bx
        push    %cx
        push    %dx
        push    %si
        push    %di
        push    %bp
        push    %ds
        push    %es
        mov     %cs:count, %bx
        cmp     $entries, %bx
        jb      1f
        dec     %bx                     # full: the last entry is overwritten
        jmp     2f
1:      incw    %cs:count
2:      imul    $entry_size, %bx
        add     $log, %bx
        mov     %bx, %cs:current
        mov     %cs:request, %cl
        mov     %cl, %cs:0(%bx)
        mov     %cs:writes, %cl
        mov     %cl, %cs:1(%bx)
        mov     %cs:closes, %cl
        mov     %cl, %cs:2(%bx)
        mov     %ah, %cs:3(%bx)
        mov     %di, %cs:4(%bx)
        mov     %bp, %es
        mov     %es:4(%si), %cx
        mov     %cx, %cs:6(%bx)
        push    %bx
        mov     $0x5900, %ax
        xor     %bx, %bx
        int     $0x21
        pop     %bx
        mov     %ax, %cs:8(%bx)
        movw    $0xFFFF, %cs:10(%bx)    # until the request returns
        movb    $0xFF, %cs:12(%bx)
        pop     %es
        pop     %ds
        pop     %bp
        pop     %di
        pop     %si
        pop     %dx
        pop     %cx
        pop     %bx
        pop     %ax
        ljmpw   *%cs:target

previous: .word 0, 0
target: .word   0, 0
inside: .byte   0
raised: .byte   0
carry:  .byte   0
request: .byte  0
writes: .byte   0
closes: .byte   0
current: .word  log
count:  .word   0
log:    .skip   entry_size * entries
resident_end:

install:
        first_tail_char
        and     $0xDF, %al
        cmp     $'D', %al
        je      dump
        stay_resident_on_int21

# One line per entry, e.g. "3E 13 02 1F 000C 0000 001F 0005 01", fields as
# in the entry; the log is emptied afterwards.
dump:   mov     $query, %ax
        int     $0x21
        mov     %es:(%bx), %cx          # the resident copy's count, then its log
        movw    $0, %es:(%bx)
        lea     2(%bx), %si
        jcxz    done
next:   push    %cx
        mov     $line, %di
        mov     $3, %cx
1:      mov     %es:(%si), %al          # request, writes, closes, AH: bytes
        call    hex2
        inc     %si
        loop    1b
        mov     %es:(%si), %al
        call    hex2
        inc     %si
        mov     $4, %cx
2:      mov     %es:(%si), %ax          # DI, attributes, extended error, AX: words
        call    hex4
        add     $2, %si
        loop    2b
        mov     %es:(%si), %al
        call    hex2
        add     $2, %si
        movw    $0x0A0D, -1(%di)
        mov     $0x40, %ah
        mov     $1, %bx
        mov     %di, %cx
        inc     %cx
        sub     $line, %cx
        mov     $line, %dx
        int     $0x21
        pop     %cx
        loop    next
done:   mov     $0x4C00, %ax
        int     $0x21

# AL or AX as hex digits and a blank at DI; DI moves on.
hex4:   push    %ax
        mov     %ah, %al
        call    digits
        pop     %ax
hex2:   call    digits
        movb    $' ', (%di)
        inc     %di
        ret
digits: push    %ax
        shr     $4, %al
        call    digit
        pop     %ax
digit:  and     $0x0F, %al
        add     $'0', %al
        cmp     $'9', %al
        jbe     1f
        add     $'A' - '9' - 1, %al
1:      mov     %al, (%di)
        inc     %di
        ret
line:                                   # 38 bytes, past the image
