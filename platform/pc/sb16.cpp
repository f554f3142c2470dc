// Creative Sound Blaster 16 digital sound processor (DSP version 4 or later), and the two
// Intel 8259A interrupt controllers as far as its interrupt needs them.
//
// The ring is played by an auto-initialising DMA transfer over its whole length while the DSP
// plays blocks of a quarter of it, also auto-initialised, interrupting after each one; the
// interrupt only acknowledges and counts. The play position is read from the DMA count, so
// nothing is reprogrammed while the show runs.
#include "platform/pc/sb16.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/pc/blaster.h"
#include "platform/pc/dma8237.h"
#include "platform/pc/lowmem.h"
#include "platform/pc/port.h"

namespace {

// Card ports, relative to the base port.
constexpr uint16_t MIXER_INDEX = 0x4;
constexpr uint16_t MIXER_DATA = 0x5;
constexpr uint16_t DSP_RESET = 0x6;
constexpr uint16_t DSP_READ = 0xA;
constexpr uint16_t DSP_WRITE = 0xC;   // read: bit 7 = busy, not ready for a byte
constexpr uint16_t DSP_STATUS = 0xE;  // read: bit 7 = a byte waits; acknowledges 8-bit IRQ
constexpr uint16_t DSP_ACK16 = 0xF;   // read: acknowledges a 16-bit interrupt

// DSP commands.
constexpr uint8_t DSP_SET_OUTPUT_RATE = 0x41;  // then rate high byte, low byte
constexpr uint8_t DSP_OUT16_AUTO = 0xB6;       // 1011 0110: 16-bit, D/A, auto-init, FIFO on
constexpr uint8_t DSP_OUT8_AUTO = 0xC6;        // 1100 0110: 8-bit, D/A, auto-init, FIFO on
// Mode byte after them: 00sm0000, s: 1 = signed, m: 1 = stereo.
constexpr uint8_t DSP_MODE_MONO_SIGNED = 0x10;
constexpr uint8_t DSP_MODE_MONO_UNSIGNED = 0x00;
constexpr uint8_t DSP_PAUSE8 = 0xD0;
constexpr uint8_t DSP_PAUSE16 = 0xD5;
constexpr uint8_t DSP_VERSION = 0xE1;  // answers major, then minor
constexpr uint8_t DSP_READY = 0xAA;    // the answer to a reset

// Mixer registers: volume bytes, left in bits 4..7 and right in bits 0..3 (0xFF: loudest).
constexpr uint8_t MIXER_MASTER_VOLUME = 0x22;
constexpr uint8_t MIXER_VOICE_VOLUME = 0x04;
// The card's own set-up on a DSP 4.x card (jumperless: set by its set-up program or its
// model). Interrupt select: bit 0 IRQ 2, 1 IRQ 5, 2 IRQ 7, 3 IRQ 10. DMA select: bits 0, 1, 3
// the 8-bit channel, bits 5, 6, 7 the 16-bit one.
constexpr uint8_t MIXER_IRQ_SELECT = 0x80;
constexpr uint8_t MIXER_DMA_SELECT = 0x81;

// A card whose position has not moved this long after the start does not play.
constexpr uint32_t START_LIMIT_MS = 100;

constexpr uint32_t RATE = 22050;  // what the mixer sets; the watchdog's block length
constexpr int POLLS = 65535;  // a DSP that stops answering is waited for this long, no longer

// 8259A ports: command (OCW2 end of interrupt) and data (OCW1 interrupt mask).
constexpr uint16_t PIC1_COMMAND = 0x20, PIC1_MASK = 0x21;
constexpr uint16_t PIC2_COMMAND = 0xA0, PIC2_MASK = 0xA1;
// OCW2: 001 00 000, non-specific end of interrupt.
constexpr uint8_t PIC_EOI = 0x20;
// The second controller reaches the first through its input 2.
constexpr uint8_t PIC_CASCADE_BIT = 1u << 2;

struct Sb16 {
  BlasterSettings card;
  int opened;
  uint8_t version_major;
  uint8_t version_minor;
  uint32_t ring_bytes;  // 0 while stopped
  int mode_16bit;
  int slave_irq;
  int handler_installed;
  InterruptHandler previous;
  // The watchdog on the play position (with a time source only).
  uint32_t start_ms;
  uint32_t moved_ms;     // when the count or the block counter last changed
  uint32_t block_ms;     // one block's length, rounded up
  uint32_t last_count;   // the last count read
  uint32_t last_blocks;
  int moved;             // the position has moved since the start
  int lost;              // dropped: the mixer has been told
};

// What the driver has to say about the run, for the report.
char note_set_up[160];
const char* note_lost = nullptr;
uint32_t (*time_ms)() = nullptr;

Sb16 sb;
int irq0_base = 0x08, irq8_base = 0x70;
// The only word the interrupt writes; the mixer reads it in one access.
volatile uint32_t block_count;

uint16_t card_port(uint16_t offset) { return static_cast<uint16_t>(sb.card.base + offset); }

void dsp_write(uint8_t byte) {
  for (int i = 0; i < POLLS && (port_in8(card_port(DSP_WRITE)) & 0x80) != 0; i++) {
  }
  port_out8(card_port(DSP_WRITE), byte);  // also when the polls ran out
}

// True when a byte waits in the DSP's read buffer, polled for a while.
bool dsp_byte_waiting() {
  for (int i = 0; i < POLLS && (port_in8(card_port(DSP_STATUS)) & 0x80) == 0; i++) {
  }
  return (port_in8(card_port(DSP_STATUS)) & 0x80) != 0;
}

uint8_t dsp_read_or_zero() { return dsp_byte_waiting() ? port_in8(card_port(DSP_READ)) : 0; }

// 0 when the DSP answered its reset; then its version has been read.
int dsp_reset() {
  port_out8(card_port(DSP_RESET), 1);
  for (int i = 0; i < 32; i++) port_in8(card_port(DSP_RESET));  // the reset pulse, >= 3 us
  port_out8(card_port(DSP_RESET), 0);
  if (!dsp_byte_waiting() || port_in8(card_port(DSP_READ)) != DSP_READY) return 1;
  dsp_write(DSP_VERSION);
  sb.version_major = dsp_read_or_zero();
  sb.version_minor = dsp_read_or_zero();
  return 0;
}

void mixer_write(uint8_t reg, uint8_t value) {
  port_out8(card_port(MIXER_INDEX), reg);
  port_out8(card_port(MIXER_DATA), value);
}

int irq_vector() { return sb.card.irq < 8 ? irq0_base + sb.card.irq : irq8_base + sb.card.irq - 8; }
uint16_t irq_mask_port() { return sb.slave_irq ? PIC2_MASK : PIC1_MASK; }
uint8_t irq_mask_bit() { return static_cast<uint8_t>(1u << (sb.card.irq & 7)); }

int channel() { return sb.mode_16bit ? sb.card.dma16 : sb.card.dma8; }

// The card's interrupt, once per block played. The entry stub saves the registers.
void sb16_isr() {
  port_in8(card_port(sb.mode_16bit ? DSP_ACK16 : DSP_STATUS));  // the card lowers its line
  if (sb.slave_irq) port_out8(PIC2_COMMAND, PIC_EOI);
  port_out8(PIC1_COMMAND, PIC_EOI);
  block_count = block_count + 1;
}

uint8_t mixer_read(uint8_t reg) {
  port_out8(card_port(MIXER_INDEX), reg);
  return port_in8(card_port(MIXER_DATA));
}

// The one channel or IRQ a select register names among (bit, value) pairs, or -1 when it
// names none or several.
int only_one(uint8_t bits, const int (*table)[2], int n) {
  int found = -1;
  for (int i = 0; i < n; i++) {
    if ((bits & (1u << table[i][0])) == 0) continue;
    if (found >= 0) return -1;
    found = table[i][1];
  }
  return found;
}

// On a DSP 4.x card the card says which IRQ and channels it uses; BLASTER is only what the
// user believes. Where the card's registers read clearly and disagree, the card is right:
// with another channel or IRQ nothing would ever play.
void take_card_set_up() {
  static const int irqs[4][2] = {{0, 9}, {1, 5}, {2, 7}, {3, 10}};
  static const int low[3][2] = {{0, 0}, {1, 1}, {3, 3}};
  static const int high[3][2] = {{5, 5}, {6, 6}, {7, 7}};
  const uint8_t irq_bits = mixer_read(MIXER_IRQ_SELECT);
  const uint8_t dma_bits = mixer_read(MIXER_DMA_SELECT);
  BlasterSettings card = sb.card;
  const int irq = only_one(irq_bits & 0x0F, irqs, 4);
  if (irq >= 0) card.irq = irq;
  const int dma8 = only_one(dma_bits & 0x0F, low, 3);
  if (dma8 >= 0) {
    card.dma8 = dma8;
    // A clear 8-bit reading makes the high half trustworthy too: no bit there is a card
    // without a 16-bit channel. A BLASTER without H asked for 8-bit output, which every card
    // plays: that choice stays.
    if (sb.card.dma16 >= 0) {
      if ((dma_bits & 0xE0) == 0) {
        card.dma16 = -1;
      } else if (const int dma16 = only_one(dma_bits, high, 3); dma16 >= 0) {
        card.dma16 = dma16;
      }
    }
  }
  if (card.irq == sb.card.irq && card.dma8 == sb.card.dma8 && card.dma16 == sb.card.dma16) {
    return;
  }
  char h_card[16] = "", h_user[16] = "";
  if (card.dma16 >= 0) std::snprintf(h_card, sizeof h_card, " et %d", card.dma16);
  if (sb.card.dma16 >= 0) std::snprintf(h_user, sizeof h_user, " H%d", sb.card.dma16);
  std::snprintf(note_set_up, sizeof note_set_up,
                "Son : la carte est sur l'IRQ %d, DMA %d%s ; BLASTER dit I%d D%d%s : "
                "les reglages de la carte sont pris\n",
                card.irq, card.dma8, h_card, sb.card.irq, sb.card.dma8, h_user);
  sb.card = card;
}

int output_open() {
  sb.opened = 0;
  note_set_up[0] = '\0';
  note_lost = nullptr;
  if (blaster_parse(std::getenv("BLASTER"), &sb.card) != 0) return 1;
  // On an AT, input 2 of the first controller is the cascade: the bus line a card calls
  // IRQ 2 reaches the second controller's input 1, IRQ 9.
  if (sb.card.irq == 2) sb.card.irq = 9;
  if (dsp_reset() != 0) return 1;
  if (sb.version_major < 4) return 5;
  if (sb.version_major == 4) take_card_set_up();
  sb.slave_irq = sb.card.irq >= 8;
  mixer_write(MIXER_MASTER_VOLUME, 0xFF);
  mixer_write(MIXER_VOICE_VOLUME, 0xFF);
  sb.opened = 1;
  return 0;
}

int output_has_16bit() { return sb.opened && sb.card.dma16 >= 5 ? 1 : 0; }

void* output_alloc_ring(unsigned bytes) {
  if (bytes == 0 || bytes > 32768) return nullptr;
  const LowMemory region = lowmem_region();
  const uint32_t block = 2 * static_cast<uint32_t>(bytes);
  // The whole block within the region and below 16 MB, the reach of ISA DMA.
  if (region.bytes < block || region.base > 0x1000000u - block) return nullptr;
  const uintptr_t ring = sb16_ring_start(region.base, bytes);
  return reinterpret_cast<void*>(ring);
}

void output_set_rate(unsigned hz) {
  dsp_write(DSP_SET_OUTPUT_RATE);
  dsp_write(static_cast<uint8_t>((hz >> 8) & 0xFF));  // high byte first
  dsp_write(static_cast<uint8_t>(hz & 0xFF));
}

void output_install_irq() {
  cpu_interrupts_off();
  sb.previous = cpu_set_vector(irq_vector(), sb16_isr);
  // OCW1: a 0 bit lets that input through.
  port_out8(irq_mask_port(), static_cast<uint8_t>(port_in8(irq_mask_port()) & ~irq_mask_bit()));
  if (sb.slave_irq) {
    port_out8(PIC1_MASK, static_cast<uint8_t>(port_in8(PIC1_MASK) & ~PIC_CASCADE_BIT));
  }
  cpu_interrupts_on();
  sb.handler_installed = 1;
}

void output_start(void* ring, unsigned ring_bytes, unsigned block_bytes, int is_16bit) {
  const uint32_t physical = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ring));
  sb.ring_bytes = ring_bytes;
  sb.mode_16bit = is_16bit && sb.card.dma16 >= 5;
  dma_start_autoinit(channel(), physical, ring_bytes);
  // The block length the DSP counts, in frames minus one, low byte first.
  const uint32_t frames = sb.mode_16bit ? block_bytes / 2 : block_bytes;
  dsp_write(sb.mode_16bit ? DSP_OUT16_AUTO : DSP_OUT8_AUTO);
  dsp_write(sb.mode_16bit ? DSP_MODE_MONO_SIGNED : DSP_MODE_MONO_UNSIGNED);
  dsp_write(static_cast<uint8_t>((frames - 1) & 0xFF));
  dsp_write(static_cast<uint8_t>(((frames - 1) >> 8) & 0xFF));
  sb.start_ms = time_ms != nullptr ? time_ms() : 0;
  sb.moved_ms = sb.start_ms;
  sb.block_ms = (frames * 1000 + RATE - 1) / RATE;
  // The count as programmed: a card that plays has moved it within a few milliseconds.
  sb.last_count = (sb.mode_16bit ? ring_bytes / 2 : ring_bytes) - 1;
  sb.last_blocks = block_count;
  sb.moved = 0;
  sb.lost = 0;
}

// True when the card has been found not playing: no movement START_LIMIT_MS after the start,
// or none for longer than a block once it had moved. Movement is a new count or a new
// interrupt, so a position read only once a pass (the same count again) still counts.
bool stalled(uint32_t count) {
  if (time_ms == nullptr) return false;
  const uint32_t now = time_ms();
  const uint32_t blocks = block_count;
  if (count != sb.last_count || blocks != sb.last_blocks) {
    sb.moved = 1;
    sb.moved_ms = now;
    sb.last_count = count;
    sb.last_blocks = blocks;
    return false;
  }
  if (!sb.moved) {
    if (now - sb.start_ms < START_LIMIT_MS) return false;
    note_lost = "Son arrete : la carte ne joue pas (position immobile depuis le depart)\n";
    return true;
  }
  if (now - sb.moved_ms <= sb.block_ms) return false;
  note_lost = "Son arrete : la carte s'est arretee en cours de lecture (position immobile "
              "plus d'un bloc)\n";
  return true;
}

unsigned output_position() {
  if (sb.lost) return AUDIO_OUTPUT_LOST;
  if (sb.ring_bytes == 0) return 0;
  const uint32_t length = sb.mode_16bit ? sb.ring_bytes / 2 : sb.ring_bytes;
  const uint32_t count = dma_read_count(channel());
  if (stalled(count)) {
    sb.lost = 1;
    return AUDIO_OUTPUT_LOST;
  }
  // 0xFFFF while the controller reloads at the end of a pass, or no steady reading: the
  // mixer skips this update.
  if (count >= length) return sb.ring_bytes;
  const uint32_t done = length - 1 - count;
  return sb.mode_16bit ? 2 * done : done;
}

unsigned output_blocks() { return block_count; }

void output_stop() {
  if (sb.ring_bytes == 0) return;
  dsp_write(sb.mode_16bit ? DSP_PAUSE16 : DSP_PAUSE8);
  dsp_reset();
  dma_mask(channel());
  sb.ring_bytes = 0;
  sb.mode_16bit = 0;
  sb.lost = 0;
}

void output_remove_irq() {
  if (!sb.handler_installed) return;
  cpu_interrupts_off();
  // The cascade input stays open: other devices on the second controller may need it.
  port_out8(irq_mask_port(), static_cast<uint8_t>(port_in8(irq_mask_port()) | irq_mask_bit()));
  cpu_set_vector(irq_vector(), sb.previous);
  cpu_interrupts_on();
  sb.handler_installed = 0;
}

// The region is the ring's alone for the whole run: there is nothing to give back.
void output_free_ring() {}

const AudioOutput sb16 = {output_open,  output_has_16bit,  output_alloc_ring, output_set_rate,
                          output_install_irq, output_start, output_position,   output_blocks,
                          output_stop,  output_remove_irq, output_free_ring, nullptr,
                          nullptr,      nullptr};

}  // namespace

uint32_t sb16_ring_start(uint32_t block, uint32_t ring_bytes) {
  if (block / 65536 == (block + ring_bytes - 1) / 65536) return block;
  return block + ring_bytes;
}

const AudioOutput* sb16_audio_output() { return &sb16; }

void sb16_set_time_source(uint32_t (*milliseconds)()) { time_ms = milliseconds; }

const char* sb16_note_set_up() { return note_set_up[0] != '\0' ? note_set_up : nullptr; }
const char* sb16_note_lost() { return note_lost; }

void sb16_set_irq_vectors(int irq0_vector, int irq8_vector) {
  irq0_base = irq0_vector;
  irq8_base = irq8_vector;
}
