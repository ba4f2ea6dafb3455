/* A .COM: one 64 KiB segment holding code, constants, variables, the heap and the stack. DOS
   loads the file at offset 100h, after the program segment prefix. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* Measured under DOSBox: the stack reaches 6.5 KiB deep (the run's state, with the 4 KiB
   read-ahead cache, lives on it) and the heap 2.2 KiB high. */
__stack_size = 0x2400;
__heap_least = 0x1000;

SECTIONS
{
  . = 0x100;
  .text : {
    KEEP(*(.text.start))
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array .ctors))
    __init_array_end = .;
  }
  .data : { *(.data .data.*) }
  __com_end = .;
  .bss (NOLOAD) : {
    . = ALIGN(4);
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(4);
    __bss_end = .;
  }
  __heap_start = .;
  __stack_top = 0xFFFC;
  __heap_end = 0x10000 - __stack_size;
  ASSERT(__heap_start + __heap_least <= __heap_end, "the program leaves too little room for its heap")
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.fini_array*) *(.dtors*) }
}
