# Start-up of QUELVAN.COM. DOS enters at 100h with CS = DS = ES = SS on the
# program segment prefix. The CPU test comes first and uses 8086 instructions
# only, so that an 8086 or a 286 is refused instead of running into 386 code.
# Past it, the C++ code is gcc -m16 code, which addresses the stack through
# ESP and returns with retl, so ESP's upper half must be zero and the core is
# entered with calll. Nothing here may assume zeroed memory. No x87
# instruction anywhere: the program runs on PCs without a coprocessor.
#undef i386                             // a predefined macro of gcc
        .code16
        .section .text.start, "ax"
        .globl _start
_start:
        .arch   i8086
        cld
        pushf
        pop     %ax
        mov     %ax, %cx
        and     $0x0FFF, %ax
        push    %ax
        popf
        pushf
        pop     %ax
        and     $0xF000, %ax
        cmp     $0xF000, %ax
        je      old_cpu                 # 8086, 8088, 80186: flag bits 12-15 stay set
        mov     %cx, %ax
        or      $0x7000, %ax
        push    %ax
        popf
        pushf
        pop     %ax
        push    %cx
        popf
        test    $0x7000, %ax
        jz      old_cpu                 # 286 in real mode: bits 12-14 stay clear
        .arch   i386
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

# The refusal, in the form of the version message. 4Ch is unknown before DOS
# 2.0 and returns; INT 20h then ends the program, as CS is the prefix.
        .arch   i8086
old_cpu:
        mov     $cpu_refusal, %si
        mov     $cpu_refusal_end - cpu_refusal, %cx
1:      lodsb
        mov     %al, %dl
        mov     $0x06, %ah
        int     $0x21
        loop    1b
        mov     $0x4CFF, %ax
        int     $0x21
        int     $0x20
        .arch   i386

        .section .rodata.cpu_refusal, "a"
cpu_refusal:
        .ascii  "\r\nrun-time error R6009\r\n- 386 or later required"
cpu_refusal_end:
