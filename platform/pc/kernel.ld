/* The PC kernel's layout: loaded at 1 MB by the boot loader, the Multiboot header first so
   that it lies in the first 8 KB of the file. kernel_image_end marks the first free byte,
   where the heap may begin. */
ENTRY(_start)

SECTIONS
{
  . = 0x100000;
  kernel_image_start = .;
  .text ALIGN(4096) : {
    KEEP(*(.multiboot))
    *(.text .text.*)
  }
  .rodata ALIGN(4096) : {
    *(.rodata .rodata.*)
  }
  .init_array ALIGN(4) : {
    init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array .ctors))
    init_array_end = .;
  }
  .data ALIGN(4096) : {
    *(.data .data.*)
  }
  .bss ALIGN(4096) : {
    *(COMMON)
    *(.bss .bss.*)
  }
  . = ALIGN(4096);
  kernel_image_end = .;
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gcc_except_table*) }
}
