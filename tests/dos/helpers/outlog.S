# OUTLOG.COM: stays resident and counts, for each program the shell runs,
# its console requests: 06h (output, DL not FFh), 40h on a handle below 5,
# 02h, 09h and 0Ch (the key reads). OUTLOG.COM D writes the counts of the
# last program that ended as "06 nnnn 40 nnnn 02 nnnn 09 nnnn 0C nnnn"
# (hex) and CR LF. OUTLOG.COM S
# puts a Ctrl-S into the BIOS keyboard buffer at the next program's first
# request and takes whatever is left there away when it ends.
        .code16
        .include "common.inc"
        .text
        .globl  _start
_start: jmp     install

        .equ    query, 0xFB06           # AX of the request to the resident copy: ES:BX its block
        .equ    services, 5

hook:   cmp     $query, %ax
        jne     1f
        push    %cs
        pop     %es
        mov     $pending, %bx
        iret
1:      cmp     $0x4B, %ah
        je      exec
        cmp     $0x4C, %ah
        je      end
        cmpb    $0, %cs:armed
        je      2f
        movb    $0, %cs:armed
        movb    $1, %cs:drain
        call    put_ctrl_s
2:      push    %si
        mov     $running, %si
        cmp     $0x06, %ah
        jne     3f
        cmp     $0xFF, %dl              # 06h with FFh reads a key
        je      4f
        jmp     count
3:      add     $2, %si
        cmp     $0x40, %ah
        jne     3f
        cmp     $5, %bx
        jae     4f
        jmp     count
3:      add     $2, %si
        cmp     $0x02, %ah
        je      count
        add     $2, %si
        cmp     $0x09, %ah
        je      count
        add     $2, %si
        cmp     $0x0C, %ah
        jne     4f
count:  incw    %cs:(%si)
4:      pop     %si
chain:  ljmpw   *%cs:previous           # DOS finds the caller's flags in its frame

exec:   call    clear_running           # what the shell asked before is not the program's
        cmpb    $0, %cs:pending
        je      chain
        movb    $0, %cs:pending
        movb    $1, %cs:armed
        jmp     chain

end:    push    %ax
        push    %si
        xor     %si, %si
1:      mov     %cs:running(%si), %ax
        mov     %ax, %cs:last(%si)
        add     $2, %si
        cmp     $2 * services, %si
        jb      1b
        pop     %si
        pop     %ax
        call    clear_running
        cmpb    $0, %cs:drain
        je      chain
        movb    $0, %cs:drain
        push    %ax
        push    %ds
        mov     $0x40, %ax
        mov     %ax, %ds
        mov     0x1C, %ax               # the keys left go, unread
        mov     %ax, 0x1A
        pop     %ds
        pop     %ax
        jmp     chain

clear_running:
        movw    $0, %cs:running
        movw    $0, %cs:running + 2
        movw    $0, %cs:running + 4
        movw    $0, %cs:running + 6
        movw    $0, %cs:running + 8
        ret

# Ctrl-S: scan code 1Fh, character 13h.
        put_bios_key put_ctrl_s, 0x1F13

previous: .word 0, 0
armed:  .byte   0
drain:  .byte   0
running: .word  0, 0, 0, 0, 0
pending: .byte  0                       # the block the query hands out: this flag,
        .byte   0
last:   .word   0, 0, 0, 0, 0           # then the last program's counts
resident_end:

install:
        first_tail_char
        and     $0xDF, %al
        cmp     $'D', %al
        je      dump
        cmp     $'S', %al
        je      arm
        stay_resident_on_int21

arm:    mov     $query, %ax
        int     $0x21
        movb    $1, %es:(%bx)
        mov     $0x4C00, %ax
        int     $0x21

dump:   mov     $query, %ax
        int     $0x21
        lea     2(%bx), %si
        mov     $line + 3, %di
        mov     $services, %cx
1:      mov     %es:(%si), %ax
        movw    $0, %es:(%si)
        add     $2, %si
        push    %cx
        mov     $4, %cx
5:      rol     $4, %ax
        push    %ax
        store_hex_digit
        pop     %ax
        loop    5b
        pop     %cx
        add     $4, %di
        loop    1b
        mov     $0x40, %ah
        mov     $1, %bx
        mov     $line_end - line, %cx
        mov     $line, %dx
        int     $0x21
        mov     $0x4C00, %ax
        int     $0x21

line:   .ascii  "06 0000 40 0000 02 0000 09 0000 0C 0000\r\n"
line_end:
