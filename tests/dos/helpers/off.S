# OFF.COM: powers the machine off through qemu's isa-debug-exit device (port
# F4h); qemu then ends with status 1. The last line of a batch under qemu.
        .code16
        .arch   i8086
        .text
        .globl  _start
_start:
        mov     $0xF4, %dx
        xor     %al, %al
        out     %al, %dx
        hlt
