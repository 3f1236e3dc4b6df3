# The head of QUELVAN.COM: unpacks the program that pack.py put behind it to
# 100h, where DOS would have loaded it, and starts it. 8086 instructions only,
# so that on any CPU the program's own first step, the CPU test, is reached.
# The packed stream is first copied high, out of the way of what it unpacks.
        .code16
        .arch   i8086
        .text
        .globl  _start
        .equ    high, 0x4000            # the copy, above the program and its .bss
        .equ    copied, 0x2000          # more than the program packs into
        .equ    end_of_stream, 0x100    # the high part 257, less the 1 the format adds
_start:
        cld
        mov     $0x100, %si
        mov     $high, %di
        mov     $copied, %cx
        rep movsb
        mov     $high + unpack - _start, %ax
        jmp     *%ax

unpack: mov     $high + packed - _start, %si
        mov     $0x100, %di
        mov     $0x80, %bl              # no bits left: the next one loads a byte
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

        .word   packed - _start         # the stub's length, checked by pack.py
packed:
