/* Lays QUELVAN.COM out as DOS loads it: one flat image at offset 100h of the
   program segment, code first, .bss after the image. Global constructors and
   a .bss reaching into the stack are refused here, at build time. */
OUTPUT_FORMAT(binary)
ENTRY(_start)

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
ASSERT(__bss_end <= 0xF000, "no room left for the stack")
