// The two Intel 8259A interrupt controllers, remapped so that IRQ 0..15 arrive at vectors
// 0x20..0x2F, clear of the processor's exceptions (a DOS extender shows IRQ 0 as interrupt 8;
// here it is vector 0x20).
#pragma once

constexpr int PIC_VECTOR_BASE = 0x20;
constexpr int pic_vector(int irq) { return PIC_VECTOR_BASE + irq; }

// Programs both controllers (edge triggered, cascaded on IRQ 2) with every line masked but
// the cascade. Called once at boot with interrupts off.
void pic_init();
// Unmasks or masks one line, 0..15.
void pic_enable_irq(int irq);
void pic_disable_irq(int irq);
// Non-specific end of interrupt for the line's controller(s): the slave and the master for
// IRQ 8..15, the master alone for 0..7.
void pic_end_of_interrupt(int irq);
// Masks every line and halts for good: the machine stops with the screen as it is (at the
// end of the show, or a test's frozen frame). Only a non-maskable interrupt could wake it,
// and it would halt again.
[[noreturn]] void pic_stop_all();
