# Start-up of QUELVAN.COM, entered at 100h, as DOS would, from the unpacking
# stub, with CS = DS = ES = SS on the program segment prefix. The version
# test and then the CPU test come first, in 8086 instructions only, so that
# an old DOS gets its answer on any CPU and an 8086 or a 286 is refused
# instead of running into 386 code. The stub has already put a break
# handler in place (unpack.S). The version is asked here alone and kept in
# quelvan_dos_version: APPEND (below), the critical-error handler and the
# core (through get_version) read it there.
# Past them, the C++ code is gcc -m16 code, which addresses the stack through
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
        mov     $0x30, %ah
        int     $0x21
        cmp     $2, %al
        jae     1f
        int     $0x20                   # DOS 1.x: no 4Ch, and not a word
1:      ja      2f
        mov     $version_refusal, %si
        cmp     $10, %ah
        jb      refuse
2:      mov     %ax, quelvan_dos_version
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
# A tail of exactly /?, blanks around it aside, asks for the usage, as DOS
# programs answer it; nothing else is touched. /?2, -? and / ? stay numbers.
# Past the tail's 126 bytes lies the program's first byte, which is no blank.
        mov     $0x81, %si
1:      lodsb
        cmp     $' ', %al
        je      1b
        cmp     $'/', %al
        jne     3f
        lodsb
        cmp     $'?', %al
        jne     3f
2:      lodsb
        cmp     $' ', %al
        je      2b
        cmp     $'\r', %al
        je      help
3:
        .arch   i386
        movzwl  %sp, %esp       # the segments are already the prefix's
        mov     $__bss_start, %di
        mov     $__bss_end, %cx
        sub     %di, %cx
        xor     %al, %al
        rep stosb               # .bss holds whatever the last program left
# APPEND (DOS 3.0 on) would open an older save file found on its path: it is
# off for the run, and end_program gives its state back. Without APPEND no
# one answers, the state stays 0 and nothing is given back.
        mov     quelvan_dos_version, %ax
        cmp     $3, %al
        jb      1f
        xor     %bx, %bx
        mov     $0xB706, %ax            # get APPEND's state
        int     $0x2F
        mov     %bx, quelvan_append_state
        and     $0xFFFE, %bx            # bit 0: APPEND on
        mov     $0xB707, %ax            # set it
        int     $0x2F
1:      calll   program_main
2:      hlt                     # program_main never returns
        jmp     2b

# The text at SI, then exit status 255, or 0 for the usage.
        .arch   i8086
help:   mov     $usage, %si
        mov     $0x4C00, %di
        jmp     say
old_cpu:
        mov     $cpu_refusal, %si
refuse: mov     $0x4CFF, %di
say:    lodsb
        test    %al, %al
        jz      1f
        mov     %al, %dl
        call    quelvan_put
        jmp     say
1:      mov     %di, %ax
        int     $0x21

# DL to standard output with service 06h, or with 40h when that is a device
# other than the console: MS-DOS 4.00's 06h waits for ever for a printer
# that is not there. Near call and return, from the C++ code too; AX BX CX
# DX are lost.
        .globl  quelvan_put
quelvan_put:
        push    %dx                     # the byte for 40h, at DS:SP
        mov     $0x4400, %ax
        mov     $1, %bx
        int     $0x21
        mov     $0x06, %ah
        jc      1f
        and     $0x83, %dl              # a device, neither console bit
        cmp     $0x80, %dl
        jne     1f
        mov     %sp, %dx
        mov     %bx, %cx
        mov     $0x40, %ah
        jmp     2f
1:      pop     %dx
        push    %dx
2:      int     $0x21
        pop     %dx
        ret
        .arch   i386

        .section .data.quelvan_dos_version, "aw"   # set before .bss is cleared
        .globl  quelvan_dos_version
quelvan_dos_version:
        .skip   2

        .section .bss.quelvan_append_state, "aw", @nobits
        .globl  quelvan_append_state
quelvan_append_state:
        .skip   2

        .section .rodata.refusals, "a"
version_refusal:
        .asciz  "\r\nrun-time error R6004\r\n- DOS 2.10 or later required"
cpu_refusal:
        .asciz  "\r\nrun-time error R6009\r\n- 386 or later required"
usage:
        .ascii  "QUELVAN n patches player n (0-3) in C:\\DOOMDATA\\DOOMSAV0.DSG; no copy is kept.\r\n"
        .asciz  "Any other text is a player number.\r\n"
