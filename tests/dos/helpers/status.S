# STATUS.COM: writes the exit status of the program that ended last (service
# 4Dh) to standard output as three decimal digits and CR LF. It must run right
# after the case, before any other program, DOSBox's MOUNT included.
        .code16
        .arch   i8086
        .text
        .globl  _start
_start:
        mov     $0x4D, %ah
        int     $0x21
        xor     %ah, %ah
        mov     $10, %bl
        div     %bl
        add     $'0', %ah
        mov     %ah, digits + 2
        xor     %ah, %ah
        div     %bl
        add     $'0', %ah
        mov     %ah, digits + 1
        add     $'0', %al
        mov     %al, digits
        mov     $0x40, %ah
        mov     $1, %bx
        mov     $5, %cx
        mov     $digits, %dx
        int     $0x21
        mov     $0x4C00, %ax
        int     $0x21
digits: .ascii  "000\r\n"
