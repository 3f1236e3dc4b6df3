# CURSOR.COM N: moves the cursor to column N (decimal) of its row, so that a
# case starts in mid-line.
        .code16
        .text
        .globl  _start
_start:
        mov     $0x81, %si
        xor     %dl, %dl
1:      lodsb
        cmp     $' ', %al
        je      1b
2:      sub     $'0', %al
        cmp     $9, %al
        ja      3f
        mov     %al, %bl
        mov     $10, %al
        mul     %dl
        add     %bl, %al
        mov     %al, %dl
        lodsb
        jmp     2b
3:      push    %dx
        mov     $0x03, %ah
        xor     %bh, %bh
        int     $0x10                   # DH = row
        pop     %ax
        mov     %al, %dl
        mov     $0x02, %ah
        int     $0x10
        mov     $0x4C00, %ax
        int     $0x21
