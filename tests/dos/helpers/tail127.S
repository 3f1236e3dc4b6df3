# TAIL127.COM: starts D:\QUELVAN.COM through 4B00h with a command tail of 127
# bytes and no carriage return, which COMMAND.COM never passes but another
# loader may: a blank, 125 "x" and a "3", so that only a 127th character
# gives a digit. Ends with the program's exit status.
        .code16
        .arch   i8086
        .text
        .globl  _start
_start:
        mov     $stack_top, %sp
        mov     $0x4A00, %ax            # keep only this program's paragraphs
        mov     $program_end + 15, %bx
        mov     $4, %cl
        shr     %cl, %bx
        int     $0x21
        mov     %cs, %ax
        mov     %ax, block + 4
        mov     %ax, block + 8
        mov     %ax, block + 12
        mov     %sp, saved_sp
        mov     $0x4B00, %ax
        mov     $program, %dx
        mov     $block, %bx
        int     $0x21
        mov     %cs, %bx                # DOS 2 keeps no register but CS and IP
        mov     %bx, %ds
        mov     %bx, %ss
        mov     saved_sp, %sp
        mov     $0x4CFF, %ax
        jc      1f
        mov     $0x4D, %ah
        int     $0x21
        mov     $0x4C, %ah
1:      int     $0x21

program:  .asciz  "D:\\QUELVAN.COM"
block:    .word   0                     # the environment: a copy of this one
          .word   tail, 0, 0x5C, 0, 0x6C, 0
tail:     .byte   127
          .ascii  " "
          .fill   125, 1, 'x'
          .ascii  "3"
saved_sp: .word   0
          .balign 2
          .fill   128, 1, 0
stack_top:
program_end:
