// Intel 8253/8254 programmable interval timer.
#include "platform/pc/pit.h"

#include "platform/pc/port.h"

namespace {

constexpr uint16_t CHANNEL0 = 0x40;
constexpr uint16_t CHANNEL2 = 0x42;
constexpr uint16_t COMMAND = 0x43;
constexpr uint16_t PORT_B = 0x61;  // system control port B: bit 0 gate 2, bit 1 speaker data

// Command byte: cc aa mmm b, cc = channel, aa = access (00 latch, 11 low then high byte),
// mmm = mode, b = 0 binary count.
constexpr uint8_t CH0_LOHI_MODE0 = 0x30;  // 00 11 000 0
constexpr uint8_t CH0_LOHI_MODE3 = 0x36;  // 00 11 011 0
constexpr uint8_t CH0_LATCH = 0x00;       // 00 00 xxx x
constexpr uint8_t CH2_LOHI_MODE2 = 0xB4;  // 10 11 010 0
constexpr uint8_t CH2_LATCH = 0x80;       // 10 00 xxx x

uint16_t read_latched(uint16_t port) {
  const uint8_t low = port_in8(port);
  const uint8_t high = port_in8(port);
  return static_cast<uint16_t>(low | high << 8);
}

void write_count(uint16_t port, uint16_t count) {
  port_out8(port, static_cast<uint8_t>(count & 0xFF));
  port_out8(port, static_cast<uint8_t>(count >> 8));
}

}  // namespace

void pit_arm(uint16_t count) {
  port_out8(COMMAND, CH0_LOHI_MODE0);
  write_count(CHANNEL0, count);
}

uint32_t pit_elapsed() {
  port_out8(COMMAND, CH0_LATCH);
  const uint16_t value = read_latched(CHANNEL0);
  return (65536u - value) & 0xFFFF;
}

void pit_run_periodic(uint16_t divisor) {
  port_out8(COMMAND, CH0_LOHI_MODE3);
  write_count(CHANNEL0, divisor);
}

uint8_t pit_channel2_start() {
  const uint8_t saved = port_in8(PORT_B);
  // Bit 0 = 1: gate of channel 2 open; bit 1 = 0: its output kept off the speaker.
  port_out8(PORT_B, static_cast<uint8_t>((saved & 0xFC) | 1));
  port_out8(COMMAND, CH2_LOHI_MODE2);
  write_count(CHANNEL2, 0);  // 65536: the longest period, so that differences are unambiguous
  return saved;
}

void pit_restore_port_b(uint8_t saved) { port_out8(PORT_B, saved); }

uint16_t pit_channel2_read() {
  port_out8(COMMAND, CH2_LATCH);
  return read_latched(CHANNEL2);
}
