// Intel 8237A DMA controllers of the PC/AT.
//
// The first controller (channels 0..3) counts bytes; the second (channels 4..7, 4 being the
// cascade from the first) counts words, so its address and count registers hold word values
// and its page register's bit 0 is not used. Each 16-bit register is reached through one
// 8-bit port, low byte first, the order kept by a flip-flop that a write to the clear port
// resets.
#include "platform/pc/dma8237.h"

#include "platform/pc/port.h"

namespace {

struct ChannelPorts {
  uint16_t address;
  uint16_t count;
  uint16_t page;
};

// Channels 0..7 (4, the cascade, is never programmed).
constexpr ChannelPorts CHANNEL[8] = {
    {0x00, 0x01, 0x87}, {0x02, 0x03, 0x83}, {0x04, 0x05, 0x81}, {0x06, 0x07, 0x82},
    {0xC0, 0xC2, 0x8F}, {0xC4, 0xC6, 0x8B}, {0xC8, 0xCA, 0x89}, {0xCC, 0xCE, 0x8A},
};
static_assert(sizeof CHANNEL / sizeof CHANNEL[0] == 8, "one entry per channel");

// Controller registers, first (8-bit) and second (16-bit) controller.
constexpr uint16_t MASK_8 = 0x0A, MODE_8 = 0x0B, FLIPFLOP_8 = 0x0C;
constexpr uint16_t MASK_16 = 0xD4, MODE_16 = 0xD6, FLIPFLOP_16 = 0xD8;

// Single mask register: 00000scc, s: 1 = mask (stop) channel cc, 0 = unmask it.
constexpr uint8_t MASK_SET = 0x04;

// Mode register: mmaitt cc
//   mm = 01 single transfer, a = 0 address increment, i = 1 auto-initialise (reload address
//   and count at the end of each pass), tt = 10 read transfer (memory to device), cc the
//   channel on its controller.
constexpr uint8_t MODE_SINGLE_AUTOINIT_READ = 0x58;

bool is_16bit(int channel) { return channel >= 4; }
uint16_t mask_port(int channel) { return is_16bit(channel) ? MASK_16 : MASK_8; }
uint16_t flipflop_port(int channel) { return is_16bit(channel) ? FLIPFLOP_16 : FLIPFLOP_8; }
uint8_t local(int channel) { return static_cast<uint8_t>(channel & 3); }

void out_word(uint16_t port, uint32_t value) {
  port_out8(port, static_cast<uint8_t>(value & 0xFF));         // low byte first
  port_out8(port, static_cast<uint8_t>((value >> 8) & 0xFF));  // then high
}

// One reading of the count: both bytes with interrupts off, so that nothing touches the
// flip-flop between them.
void read_count_once(int channel, uint8_t* low, uint8_t* high) {
  cpu_interrupts_off();
  port_out8(flipflop_port(channel), 0);  // any value resets the flip-flop
  *low = port_in8(CHANNEL[channel].count);
  *high = port_in8(CHANNEL[channel].count);
  cpu_interrupts_on();
}

}  // namespace

void dma_start_autoinit(int channel, uint32_t physical, uint32_t bytes) {
  const bool wide = is_16bit(channel);
  const ChannelPorts& p = CHANNEL[channel];
  port_out8(mask_port(channel), static_cast<uint8_t>(local(channel) | MASK_SET));
  port_out8(flipflop_port(channel), 0);
  port_out8(wide ? MODE_16 : MODE_8,
            static_cast<uint8_t>(local(channel) | MODE_SINGLE_AUTOINIT_READ));
  // Address bits 0..15 (8-bit) or 1..16 as a word address (16-bit).
  out_word(p.address, wide ? physical / 2 : physical);
  // Page register: address bits 16..23 (the second controller ignores bit 0).
  port_out8(p.page, static_cast<uint8_t>((physical >> 16) & 0xFF));
  // Count register: transfers in one pass minus one.
  out_word(p.count, (wide ? bytes / 2 : bytes) - 1);
  port_out8(mask_port(channel), local(channel));  // unmask: the transfer may begin
}

void dma_mask(int channel) {
  port_out8(mask_port(channel), static_cast<uint8_t>(local(channel) | MASK_SET));
}

uint16_t dma_read_count(int channel) {
  // The count runs down while the controller works, so the low byte may be read before a
  // borrow into the high byte and the high byte after it. A reading whose high byte equals
  // the high byte of the reading before was taken while the high byte held still, so its
  // low byte belongs to it.
  uint8_t low = 0, high = 0;
  read_count_once(channel, &low, &high);
  for (int i = 0; i < 4; i++) {
    const uint8_t previous_high = high;
    read_count_once(channel, &low, &high);
    if (high == previous_high) return static_cast<uint16_t>(high << 8 | low);
  }
  return 0xFFFF;  // the count would not hold still: no valid reading this time
}
