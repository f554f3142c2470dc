// The bare-metal realisation of port.h: the port and processor instructions, and the
// interrupt descriptor table whose 256 gates lead through the entry stubs (entry.S) to the
// bodies installed with cpu_set_vector.
#include <cstdint>

#include "platform/pc/console.h"
#include "platform/pc/fault.h"
#include "platform/pc/pic.h"
#include "platform/pc/port.h"
#include "platform/pc/vga.h"

uint8_t port_in8(uint16_t port) {
  uint8_t value;
  asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

uint16_t port_in16(uint16_t port) {
  uint16_t value;
  asm volatile("inw %1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

void port_out8(uint16_t port, uint8_t value) {
  asm volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}

void port_out16(uint16_t port, uint16_t value) {
  asm volatile("outw %0, %1" : : "a"(value), "Nd"(port));
}

// The "memory" clobbers keep the compiler from moving loads and stores of shared data across
// the points where interrupts go off and on.
void cpu_interrupts_off() { asm volatile("cli" : : : "memory"); }
void cpu_interrupts_on() { asm volatile("sti" : : : "memory"); }
// sti takes effect after the next instruction, so no interrupt can come between it and hlt.
void cpu_enable_and_halt() { asm volatile("sti\n\thlt" : : : "memory"); }

extern "C" const uint32_t interrupt_stubs[256];  // entry.S

namespace {

// An interrupt gate: offset 0..15, selector, 0, type byte, offset 16..31.
struct Gate {
  uint16_t offset_low;
  uint16_t selector;
  uint8_t zero;
  uint8_t type;
  uint16_t offset_high;
};
static_assert(sizeof(Gate) == 8, "an IDT gate is 8 bytes");

Gate idt[256];
InterruptHandler bodies[256];

constexpr uint16_t KERNEL_CODE = 0x08;
// Type 0x8E: present (bit 7), ring 0 (bits 5-6), 32-bit interrupt gate (0xE), which clears
// the interrupt flag on entry: every body runs with interrupts off.
constexpr uint8_t INTERRUPT_GATE = 0x8E;

}  // namespace

void idt_install() {
  for (int v = 0; v < 256; v++) {
    const uint32_t at = interrupt_stubs[v];
    idt[v] = {static_cast<uint16_t>(at & 0xFFFF), KERNEL_CODE, 0, INTERRUPT_GATE,
              static_cast<uint16_t>(at >> 16)};
  }
  struct __attribute__((packed)) {
    uint16_t limit;
    uint32_t base;
  } pointer = {sizeof idt - 1, reinterpret_cast<uint32_t>(idt)};
  asm volatile("lidt %0" : : "m"(pointer));
}

InterruptHandler cpu_set_vector(int vector, InterruptHandler handler) {
  InterruptHandler& slot = bodies[vector & 255];
  const InterruptHandler previous = slot;
  slot = handler;
  return previous;
}

// Called by the common stub with the vector and the saved registers (pusha order, then the
// vector, the error code and the processor's EIP, CS, EFLAGS).
extern "C" void interrupt_dispatch(uint32_t vector, const uint32_t* frame) {
  const InterruptHandler body = bodies[vector & 255];
  if (body != nullptr) {
    body();
    return;
  }
  if (vector >= 32) {
    // A line without a body (a spurious IRQ 7 or 15 among them) is acknowledged and dropped.
    const int irq = static_cast<int>(vector) - PIC_VECTOR_BASE;
    if (irq >= 0 && irq < 16) pic_end_of_interrupt(irq);
    return;
  }
  // The picture would hide the report: the screen goes back to text first.
  if (!vga_text_mode()) pc_display()->set_mode(MODE_TEXT);
  char text[256];
  console_write(text, fault_describe(vector, frame, text, sizeof text));
  for (;;) asm volatile("cli\n\thlt");
}
