/* Lays QUELVAN.COM out as DOS loads it: one flat image at offset 100h of the
   program segment, code first, .bss after the image, the stack above it at
   the block's top. The packer reads __bss_end and __stack_size from the map
   for the smallest block the program runs in, which the unpacking stub
   checks against the one DOS gave it. Global constructors and a program
   that leaves its stack no room in the segment are refused here. */
OUTPUT_FORMAT(binary)
ENTRY(_start)

__stack_size = 0x400;

SECTIONS
{
    program_segment_prefix = 0;
    . = 0x100;
    .text : { KEEP(*(.text.start)) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        __bss_end = .;
    }
    /DISCARD/ : {
        *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr)
        *(.fini_array .fini_array.* .dtors .dtors.*)
    }
}

ASSERT(SIZEOF(.init_array) == 0, "the start-up runs no global constructors")
ASSERT(__bss_end + __stack_size <= 0x10000, "no room left for the stack")
