# TICKS.COM: writes the BIOS timer count (0040:006C, about 18.2 a second) as
# eight hex digits and CR LF, so that a batch can time the program between
# two runs of it. 8086 instructions only: it also runs on the oldest CPUs.
        .code16
        .include "common.inc"
        .arch   i8086
        .text
        .globl  _start
_start:
        push    %ds
        mov     $0x40, %ax
        mov     %ax, %ds
        mov     0x6E, %bx               # high word, then low word
        mov     0x6C, %dx
        pop     %ds
        mov     $digits, %di
        mov     %bx, %ax
        call    hex4
        mov     %dx, %ax
        call    hex4
        mov     $0x40, %ah
        mov     $1, %bx
        mov     $10, %cx
        mov     $digits, %dx
        int     $0x21
        mov     $0x4C00, %ax
        int     $0x21

# Four hex digits of AX to DI onwards.
hex4:   mov     $4, %cx
1:      push    %cx
        mov     $4, %cl
        rol     %cl, %ax
        pop     %cx
        push    %ax
        store_hex_digit
        pop     %ax
        loop    1b
        ret
digits: .ascii  "00000000\r\n"
