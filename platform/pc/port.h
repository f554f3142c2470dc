// Port and processor access of the PC back-end.
//
// Everything the PC code does to the hardware goes through these few routines: the kernel
// build links the real instructions (port_x86.cpp), the host tests link the scripted
// realisation in platform/pcsim/, which answers each access from a device model of the test's
// own. So the timer, retrace and sound card algorithms run unchanged on both.
#pragma once

#include <cstdint>

uint8_t port_in8(uint16_t port);
uint16_t port_in16(uint16_t port);
void port_out8(uint16_t port, uint8_t value);
void port_out16(uint16_t port, uint16_t value);

void cpu_interrupts_off();  // cli
void cpu_interrupts_on();   // sti
// sti immediately followed by hlt: an interrupt that is already pending, or that arrives
// between the two, ends the halt instead of being taken before it, so a wait built on it can
// never sleep past the interrupt it waits for. Returns after the interrupt has run.
void cpu_enable_and_halt();

// The body of an interrupt handler: called with interrupts off by the vector's entry stub,
// which saves and restores every register and returns with iret.
using InterruptHandler = void (*)();
// Makes handler the body of interrupt vector 0..255 and returns the previous body (null when
// there was none). Call with interrupts off when the vector may fire meanwhile.
InterruptHandler cpu_set_vector(int vector, InterruptHandler handler);
