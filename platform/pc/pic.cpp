// Intel 8259A programmable interrupt controllers, master and slave.
#include "platform/pc/pic.h"

#include <cstdint>

#include "platform/pc/port.h"

namespace {

constexpr uint16_t MASTER_COMMAND = 0x20, MASTER_DATA = 0x21;
constexpr uint16_t SLAVE_COMMAND = 0xA0, SLAVE_DATA = 0xA1;
constexpr uint8_t END_OF_INTERRUPT = 0x20;  // OCW2: 001 = non-specific EOI

uint16_t mask = 0xFFFF & ~(1u << 2);  // bit n set = IRQ n masked; the cascade stays open

void write_mask() {
  port_out8(MASTER_DATA, static_cast<uint8_t>(mask));  // OCW1: one bit per line
  port_out8(SLAVE_DATA, static_cast<uint8_t>(mask >> 8));
}

}  // namespace

void pic_init() {
  // ICW1: 0001 0 0 0 1 = ICW4 follows, cascade mode, interval 8, edge triggered.
  port_out8(MASTER_COMMAND, 0x11);
  port_out8(SLAVE_COMMAND, 0x11);
  // ICW2: the vector of line 0 (its low three bits must be 0).
  port_out8(MASTER_DATA, PIC_VECTOR_BASE);
  port_out8(SLAVE_DATA, PIC_VECTOR_BASE + 8);
  // ICW3: master, bit mask of the line with a slave (IRQ 2); slave, its cascade identity 2.
  port_out8(MASTER_DATA, 0x04);
  port_out8(SLAVE_DATA, 0x02);
  // ICW4: 000 0 0 0 0 1 = 8086 mode, normal (not automatic) EOI, not buffered.
  port_out8(MASTER_DATA, 0x01);
  port_out8(SLAVE_DATA, 0x01);
  write_mask();
}

void pic_enable_irq(int irq) {
  mask = static_cast<uint16_t>(mask & ~(1u << (irq & 15)));
  write_mask();
}

void pic_disable_irq(int irq) {
  mask = static_cast<uint16_t>(mask | (1u << (irq & 15)));
  write_mask();
}

void pic_stop_all() {
  cpu_interrupts_off();
  mask = 0xFFFF;
  write_mask();
  for (;;) cpu_enable_and_halt();
}

void pic_end_of_interrupt(int irq) {
  if (irq >= 8) port_out8(SLAVE_COMMAND, END_OF_INTERRUPT);
  port_out8(MASTER_COMMAND, END_OF_INTERRUPT);
}
