# The head of QUELVAN.COM, in 8086 instructions so that any CPU under any
# DOS gets this far: the memory test, then the unpacking of the program that
# pack.py put behind it to 100h, where DOS would have loaded it; the version
# and CPU tests come there (start.S). Nothing outside the loaded file is
# written before the memory test, and nothing outside the block DOS gave the
# program after it: the stack goes to the block's top, and the stream moves
# up only as far as unpacking it in place needs.
#
# With the break checking on, any DOS call may take a Ctrl-C typed ahead,
# the very first included, before the program has asked for a handler of its
# own. So the stub puts one in first, straight into the vector table: an
# IRET in the prefix's first FCB, which nothing reads once the program runs
# and which stays put while the stub and the program move above it. DOS
# gives the system's handler back from the prefix at the end.
        .code16
        .arch   i8086
        .text
        .globl  _start
        .equ    block_end, 2            # in the prefix: the first segment beyond the block
        .equ    end_of_stream, 0x100    # the high part 257, less the 1 the format adds
        .equ    break_handler, 0x5C     # the first FCB of the prefix
_start:
        cld
        movb    $0xCF, break_handler    # IRET
        xor     %ax, %ax
        mov     %ax, %es
        mov     $0x23 * 4, %di
        mov     $break_handler, %ax
        cli
        stosw
        mov     %cs, %ax
        stosw
        sti
        push    %cs
        pop     %es
        mov     block_end, %di
        mov     %cs, %ax
        sub     %ax, %di                # the block's paragraphs
        mov     $0xFFFE, %ax            # where DOS puts the stack, but never above the block
        cmp     $0x1000, %di
        jae     1f
        mov     %di, %ax
        mov     $4, %cl
        shl     %cl, %ax
        dec     %ax
        dec     %ax
1:      mov     %ax, %sp                # before the first push: some DOSes leave SP at FFFEh
        cmp     paragraphs, %di
        jb      refuse
        mov     $unpack, %si            # the loop goes above the stream's new place
        mov     stream_end, %di
        mov     %di, %bx
        mov     $unpack_end - unpack, %cx
        rep movsb
        mov     stream_length, %cx      # from the top down: old and new place may overlap
        mov     $packed - 1, %si
        add     %cx, %si
        lea     -1(%bx), %di
        std
        rep movsb
        cld
        lea     1(%di), %si
        mov     $0x100, %di
        jmp     *%bx

# In the form of the version message, but in one write, which no printer
# that is not there can hold up. DOS 1.x has no 4Ch, and gets not a word
# from the program; CS is the prefix, for INT 20h.
refuse: mov     $0x30, %ah
        int     $0x21
        cmp     $2, %al
        jae     1f
        int     $0x20
1:      mov     $0x40, %ah
        mov     $1, %bx
        mov     $memory_refusal_end - memory_refusal, %cx
        mov     $memory_refusal, %dx
        int     $0x21
        mov     $0x4CFF, %ax
        int     $0x21

# Runs at `stream_end`, so only relative jumps and calls. The output never
# overtakes the stream's unread bytes: pack.py places the stream so.
unpack: mov     $0x80, %bl              # no bits left: the next one loads a byte
next:   call    bit
        jc      match
        movsb                           # a literal
        jmp     next
match:  call    gamma
        inc     %cx
        mov     %cx, %dx                # the length
        call    gamma
        dec     %cx
        cmp     $end_of_stream, %cx
        je      done
        mov     %cl, %ah
        lodsb
        inc     %ax                     # the offset back
        mov     %dx, %cx
        push    %si
        mov     %di, %si
        sub     %ax, %si
        rep movsb                       # byte by byte: a match may overlap itself
        pop     %si
        jmp     next
done:   mov     $0x100, %ax
        jmp     *%ax

# CF = the next bit. BL holds the bits left of the current byte above a
# marker bit; when only the marker is left, the next byte of the stream loads.
bit:    add     %bl, %bl
        jnz     1f
        mov     (%si), %bl
        inc     %si
        adc     %bl, %bl
1:      ret

# CX = an interlaced Elias gamma code: until a stop bit 1, a 0 and one more
# bit of the value.
gamma:  mov     $1, %cx
1:      call    bit
        jc      2f
        call    bit
        adc     %cx, %cx
        jmp     1b
2:      ret
unpack_end:

memory_refusal: .ascii  "\r\nrun-time error R6005\r\n- not enough memory"
memory_refusal_end:

# The stub's last words; pack.py reads the first and fills in the next three.
loop_length:    .word   unpack_end - unpack
stream_end:     .word   0               # the loop's place, right above the stream
stream_length:  .word   0
paragraphs:     .word   0               # the block the program needs, its prefix included
        .word   packed - _start         # the stub's length
packed:
