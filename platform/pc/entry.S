// Entry of the PC kernel: the Multiboot header, the first instructions after the boot loader,
// our own GDT, and the interrupt entry stubs that the IDT points at.
//
// The boot loader leaves us in 32-bit protected mode with paging off, interrupts off, EAX =
// the Multiboot magic and EBX = the physical address of its information block, but with a GDT
// and a stack we must not rely on.

#define MULTIBOOT_MAGIC 0x1BADB002
// Flags: bit 0 = modules aligned on 4 KB pages, bit 1 = memory map wanted.
#define MULTIBOOT_FLAGS 0x00000003

#define KERNEL_CODE 0x08
#define KERNEL_DATA 0x10

        .section .multiboot, "a"
        .align 4
        .long MULTIBOOT_MAGIC
        .long MULTIBOOT_FLAGS
        .long -(MULTIBOOT_MAGIC + MULTIBOOT_FLAGS)

        .section .bss
        .align 16
boot_stack_bottom:
        .skip 262144
boot_stack_top:

        .section .data
        .align 8
// Flat segments over the whole 4 GB: the portable code sees one address space in which a
// pointer is a physical address.
gdt:
        .quad 0                          // null descriptor
        // Code: base 0, limit 0xFFFFF pages, access 0x9A = present, ring 0, code, readable;
        // flags 0xC = 4 KB granularity, 32-bit.
        .quad 0x00CF9A000000FFFF
        // Data: the same with access 0x92 = present, ring 0, data, writable.
        .quad 0x00CF92000000FFFF
gdt_end:
gdt_pointer:
        .word gdt_end - gdt - 1
        .long gdt

        .section .text
        .global _start
_start:
        cli
        mov $boot_stack_top, %esp
        mov %eax, %esi                   // keep the magic and the block across the reload
        mov %ebx, %edi
        lgdt gdt_pointer
        ljmp $KERNEL_CODE, $1f
1:      mov $KERNEL_DATA, %ax
        mov %ax, %ds
        mov %ax, %es
        mov %ax, %fs
        mov %ax, %gs
        mov %ax, %ss
        // CR0: MP (bit 1) = 1 and EM (bit 2) = 0, so that x87 instructions run on the FPU (and
        // the FPU probe below can run); NE (bit 5), which a 386 lacks, only once the processor
        // is known to be a 486: FPU errors then come as exceptions instead of through the PIC.
        mov %cr0, %eax
        and $~0x4, %eax
        or $0x2, %eax
        mov %eax, %cr0
        call check_processor
        mov %cr0, %eax
        or $0x20, %eax
        mov %eax, %cr0
        fninit
        cld
        push %edi                        // information block
        push %esi                        // magic
        call kernel_start
2:      cli
        hlt
        jmp 2b

// The kernel is built for an i486 with its FPU. Before any compiled code runs, the processor
// is asked: a 386 cannot set EFLAGS.AC (bit 18); a processor that can set EFLAGS.ID (bit 21)
// has CPUID, whose function 1 says in EDX bit 0 whether an FPU is there; without CPUID the
// FPU is probed (after FNINIT its status word reads 0 and its control word 0x037F). A machine
// that lacks one gets one line on the text screen and the debug console, and halts.
// ZF set when the processor keeps EFLAGS bit \bit from changing; EFLAGS is put back from ECX.
.macro eflags_bit_changes bit
        mov %ecx, %eax
        xor $\bit, %eax
        push %eax
        popf
        pushf
        pop %eax
        push %ecx
        popf
        xor %ecx, %eax
        test $\bit, %eax
.endm
check_processor:
        pushf
        pop %ecx
        eflags_bit_changes 0x40000       // AC
        jz no_486
        eflags_bit_changes 0x200000      // ID
        jz probe_fpu
        push %ebx
        mov $1, %eax
        cpuid
        pop %ebx
        test $1, %edx
        jz no_fpu
        ret
probe_fpu:
        movw $0x5A5A, fpu_word
        fninit
        fnstsw fpu_word
        cmpw $0, fpu_word
        jne no_fpu
        fnstcw fpu_word
        movw fpu_word, %ax
        and $0x103F, %ax
        cmp $0x003F, %ax
        jne no_fpu
        ret
no_486:
        mov $message_no_486, %esi
        jmp refuse
no_fpu:
        mov $message_no_fpu, %esi
// The line at ESI (ending in a newline) to port 0xE9 and the top row of the text screen.
refuse:
        mov $0xB8000, %edi
        mov $80, %ecx
        mov $0x0720, %ax                 // blank the row: light grey spaces
        rep stosw
        mov $0xB8000, %edi
        mov $0xE9, %dx
1:      lodsb
        outb %al, %dx
        cmp $10, %al
        je 2f
        mov $0x07, %ah
        stosw
        jmp 1b
2:      cli
        hlt
        jmp 2b

        .section .rodata
message_no_486:
        .ascii "demo-pc: il faut un processeur 486 ou plus recent ; arret\n"
message_no_fpu:
        .ascii "demo-pc: il faut un processeur avec FPU (486 DX ou plus recent) ; arret\n"
        .section .bss
        .align 2
fpu_word:
        .skip 2
        .section .text

// One stub per vector: pushes a dummy error code when the processor pushes none, then the
// vector number, and joins the common path, which saves every general register, calls
// interrupt_dispatch(vector) with the direction flag clear, and returns with iret.
.macro stub_plain n
        .align 8
stub_\n:
        push $0
        push $\n
        jmp interrupt_common
.endm
.macro stub_code n
        .align 8
stub_\n:
        push $\n
        jmp interrupt_common
.endm

interrupt_common:
        pusha
        cld
        mov 32(%esp), %eax               // the vector, above the eight saved registers
        push %esp                        // the saved frame, for the fault report
        push %eax
        call interrupt_dispatch
        add $8, %esp
        popa
        add $8, %esp                     // vector and error code
        iret

// Vectors 8, 10..14 and 17 are the exceptions that push an error code.
stub_plain 0
stub_plain 1
stub_plain 2
stub_plain 3
stub_plain 4
stub_plain 5
stub_plain 6
stub_plain 7
stub_code 8
stub_plain 9
stub_code 10
stub_code 11
stub_code 12
stub_code 13
stub_code 14
stub_plain 15
stub_plain 16
stub_code 17
.altmacro
.set i, 18
.rept 256 - 18
        stub_plain %i
        .set i, i + 1
.endr

        .section .rodata
        .align 4
        .global interrupt_stubs
interrupt_stubs:
.set i, 0
.macro stub_address n
        .long stub_\n
.endm
.rept 256
        stub_address %i
        .set i, i + 1
.endr
