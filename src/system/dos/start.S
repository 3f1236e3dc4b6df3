# Start-up of QUELVAN.COM. DOS enters at 100h with CS = DS = ES = SS on the
# program segment prefix; the C++ code is gcc -m16 code, which addresses the
# stack through ESP and returns with retl, so ESP's upper half must be zero
# and the core is entered with calll. Nothing here may assume zeroed memory.
# No x87 instruction anywhere: the program runs on PCs without a coprocessor.
        .code16
        .section .text.start, "ax"
        .globl _start
_start:
        cld
        mov     %cs, %ax
        mov     %ax, %ds
        mov     %ax, %es
        mov     %ax, %ss
        movzwl  %sp, %esp       # SS was just loaded: no interrupt in between
        mov     $__bss_start, %di
        mov     $__bss_end, %cx
        sub     %di, %cx
        xor     %al, %al
        rep stosb               # .bss holds whatever the last program left
        calll   program_main
1:      hlt                     # program_main never returns
        jmp     1b
