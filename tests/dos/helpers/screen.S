# SCREEN.COM: writes what the text page shows to standard output: first the
# cursor's column and row as two bytes, then every row of characters as it
# stands (attributes left out), each followed by CR LF.
        .code16
        .text
        .globl  _start
_start:
        mov     $0x40, %ax
        mov     %ax, %fs
        mov     %fs:0x50, %ax           # cursor of page 0: column, row
        mov     %ax, cursor
        mov     $0x40, %ah
        mov     $1, %bx
        mov     $2, %cx
        mov     $cursor, %dx
        int     $0x21
        movzbw  %fs:0x84, %bp           # last row
        inc     %bp
        mov     %fs:0x4A, %cx           # columns
        mov     %cx, columns
        mov     $0xB800, %ax
        mov     %ax, %fs
        xor     %si, %si                # page 0
row:    mov     columns, %cx
        mov     $line, %di
1:      mov     %fs:(%si), %al
        mov     %al, (%di)
        add     $2, %si
        inc     %di
        loop    1b
        movw    $0x0A0D, (%di)
        mov     columns, %cx
        add     $2, %cx
        mov     $0x40, %ah
        mov     $1, %bx
        mov     $line, %dx
        int     $0x21
        dec     %bp
        jnz     row
        mov     $0x4C00, %ax
        int     $0x21
cursor: .word   0
columns: .word  0
line:                                   # up to 132 columns and CR LF, past the image
