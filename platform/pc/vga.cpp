// VGA registers, video memory and DAC.
#include "platform/pc/vga.h"

#include <cstring>

#include "core/clock.h"
#include "platform/pc/console.h"
#include "platform/pc/pic.h"
#include "platform/pc/port.h"

namespace {

constexpr uint16_t AC_INDEX = 0x3C0;  // attribute controller: index and data on one port
constexpr uint16_t MISC_WRITE = 0x3C2;
constexpr uint16_t SEQ_INDEX = 0x3C4, SEQ_DATA = 0x3C5;
constexpr uint16_t DAC_MASK = 0x3C6;
constexpr uint16_t DAC_READ_INDEX = 0x3C7, DAC_WRITE_INDEX = 0x3C8, DAC_DATA = 0x3C9;
constexpr uint16_t GC_INDEX = 0x3CE, GC_DATA = 0x3CF;
constexpr uint16_t CRTC_INDEX = 0x3D4, CRTC_DATA = 0x3D5;
constexpr uint16_t STATUS = 0x3DA;  // input status 1; reading it also resets the AC flip-flop
constexpr uint8_t STATUS_RETRACE = 0x08;

uint8_t* const video_memory = reinterpret_cast<uint8_t*>(0xA0000);
uint16_t* const text_memory = reinterpret_cast<uint16_t*>(0xB8000);

// One mode's registers in the order they are written.
struct ModeRegisters {
  uint8_t misc;
  uint8_t seq[5];
  uint8_t crtc[25];
  uint8_t gc[9];
  uint8_t ac[21];
};

// Mode 0x13: 320 x 200, 256 colours, one byte per pixel at 0xA0000 (chain 4), each line shown
// twice on a 400-line, 70 Hz frame.
const ModeRegisters mode13 = {
    // Misc: 0110 0011 = negative sync polarities (400 lines), 25 MHz clock, RAM on, colour
    // I/O addresses at 0x3Dx.
    0x63,
    // Sequencer: reset off; 8-dot characters; write all planes; chain 4, no odd/even,
    // extended memory.
    {0x03, 0x01, 0x0F, 0x00, 0x0E},
    // CRTC: horizontal total 0x5F, display end 0x4F, blanking 0x50..0x82, retrace 0x54..0x80;
    // vertical total 0x1BF (overflow 0x1F), max scan line 0x41 (double scan); retrace start
    // 0x19C, end 0x8E (bit 7 = registers 0-7 writable, set free below); display end 0x18F;
    // offset 0x28 (80 bytes a line); underline 0x40 (double-word addressing); blanking
    // 0x196..0xB9; mode 0xA3 (byte mode, sync on); line compare 0xFF.
    {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x0E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF},
    // Graphics controller: no set/reset, rotate or read map; mode 0x40 = 256-colour shift;
    // misc 0x05 = graphics, memory at 0xA0000..0xAFFFF; all planes compared; bit mask 0xFF.
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF},
    // Attribute controller: identity palette 0..15; mode 0x41 = graphics, 8-bit colour;
    // overscan 0; all planes; no panning.
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D,
     0x0E, 0x0F, 0x41, 0x00, 0x0F, 0x00, 0x00},
};

// Mode 0x03: 80 x 25 text, 9 x 16 character cells, 720 x 400 at 70 Hz.
const ModeRegisters mode03 = {
    // Misc: 0110 0111 = 400 lines, 28 MHz clock, RAM on, colour I/O addresses.
    0x67,
    // Sequencer: reset off; 9-dot characters; planes 0 and 1; font at plane 2's first 8 KB;
    // odd/even addressing, extended memory.
    {0x03, 0x00, 0x03, 0x00, 0x02},
    // CRTC: the standard text timings; max scan line 0x4F (16-line cells), cursor lines
    // 0x0D..0x0E, offset 0x28, underline 0x1F, mode 0xA3.
    {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x0E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
    // Graphics controller: mode 0x10 = odd/even; misc 0x0E = text, memory at 0xB8000..0xBFFFF,
    // chained odd/even; no planes compared.
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF},
    // Attribute controller: the sixteen text colours as the EGA palette indices; mode 0x0C =
    // text, line graphics, blink; overscan 0; all planes; panning 8 (9-dot cells).
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D,
     0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00},
};

constexpr int FONT_BYTES = 256 * 32;  // 256 glyphs of up to 32 lines in plane 2
uint8_t saved_font[FONT_BYTES];
uint8_t saved_dac[PALETTE_BYTES];
int text_mode = 1;  // the boot loader leaves the adapter in text mode
uint32_t freeze_at = 0;
int freeze_dump = 0;
uint32_t presented = 0;

void write_indexed(uint16_t index_port, uint16_t data_port, uint8_t index, uint8_t value) {
  port_out8(index_port, index);
  port_out8(data_port, value);
}

void write_registers(const ModeRegisters& m) {
  port_out8(MISC_WRITE, m.misc);
  for (uint8_t i = 0; i < 5; i++) write_indexed(SEQ_INDEX, SEQ_DATA, i, m.seq[i]);
  // CRTC registers 0-7 are write-protected by bit 7 of register 0x11: clear it first, and
  // keep it clear in what is written.
  write_indexed(CRTC_INDEX, CRTC_DATA, 0x03, static_cast<uint8_t>(m.crtc[0x03] | 0x80));
  write_indexed(CRTC_INDEX, CRTC_DATA, 0x11, static_cast<uint8_t>(m.crtc[0x11] & 0x7F));
  for (uint8_t i = 0; i < 25; i++) {
    uint8_t v = m.crtc[i];
    if (i == 0x03) v = static_cast<uint8_t>(v | 0x80);
    if (i == 0x11) v = static_cast<uint8_t>(v & 0x7F);
    write_indexed(CRTC_INDEX, CRTC_DATA, i, v);
  }
  for (uint8_t i = 0; i < 9; i++) write_indexed(GC_INDEX, GC_DATA, i, m.gc[i]);
  port_in8(STATUS);  // the attribute controller's flip-flop to "index"
  for (uint8_t i = 0; i < 21; i++) {
    port_out8(AC_INDEX, i);
    port_out8(AC_INDEX, m.ac[i]);
  }
  port_out8(AC_INDEX, 0x20);  // bit 5 (palette address source) = 1: the screen back on
  port_out8(DAC_MASK, 0xFF);
}

// Plane 2, where text mode keeps its font, opened flat at 0xA0000 for the processor.
void open_font_plane() {
  write_indexed(SEQ_INDEX, SEQ_DATA, 0x02, 0x04);  // map mask: plane 2 only
  write_indexed(SEQ_INDEX, SEQ_DATA, 0x04, 0x06);  // extended memory, odd/even off, no chain 4
  write_indexed(GC_INDEX, GC_DATA, 0x04, 0x02);    // read map: plane 2
  write_indexed(GC_INDEX, GC_DATA, 0x05, 0x00);    // write mode 0, read mode 0, no odd/even
  write_indexed(GC_INDEX, GC_DATA, 0x06, 0x04);    // graphics off, 0xA0000..0xAFFFF, no chain
}

void dac_read_all(uint8_t* rgb) {
  for (int i = 0; i < 256; i++) {
    port_out8(DAC_READ_INDEX, static_cast<uint8_t>(i));
    for (int k = 0; k < 3; k++) rgb[i * 3 + k] = port_in8(DAC_DATA);
  }
}

void dac_write(int first, const uint8_t* rgb, int count) {
  port_out8(DAC_WRITE_INDEX, static_cast<uint8_t>(first));
  for (int i = 0; i < count; i++) port_out8(DAC_DATA, rgb[i]);  // the index advances every 3
}

void clear_text() {
  for (int i = 0; i < VGA_TEXT_COLUMNS * VGA_TEXT_ROWS; i++) text_memory[i] = 0x0720;
  vga_set_cursor(0, 0);
  console_home();
}

void set_mode(int mode) {
  if (mode == MODE_GRAPHICS) {
    if (text_mode) {
      dac_read_all(saved_dac);
      open_font_plane();
      std::memcpy(saved_font, video_memory, FONT_BYTES);
    }
    write_registers(mode13);
    text_mode = 0;
    std::memset(video_memory, 0, 65536);
    const uint8_t black[PALETTE_BYTES] = {};
    dac_write(0, black, PALETTE_BYTES);
  } else {
    const bool restore = !text_mode;
    write_registers(mode03);
    if (restore) {
      open_font_plane();
      std::memcpy(video_memory, saved_font, FONT_BYTES);
      write_registers(mode03);  // plane and map settings back to text
      dac_write(0, saved_dac, PALETTE_BYTES);
    }
    text_mode = 1;
    clear_text();
  }
}

// The frozen picture as the adapter holds it, read back through its memory window and its
// DAC, on the debug console: for emulators whose screen a test cannot read. The DAC in
// hexadecimal, the pixels as one FNV-1a hash per line of the screen (a full dump would take
// minutes through an emulated port).
void dump_screen() {
  static const char digits[] = "0123456789abcdef";
  static uint8_t dac[PALETTE_BYTES];
  dac_read_all(dac);
  char line[2 * 64 + 2];
  for (int at = 0; at < PALETTE_BYTES; at += 64) {
    const int n = PALETTE_BYTES - at < 64 ? PALETTE_BYTES - at : 64;
    for (int i = 0; i < n; i++) {
      line[2 * i] = digits[dac[at + i] >> 4];
      line[2 * i + 1] = digits[dac[at + i] & 15];
    }
    line[2 * n] = '\0';
    console_debug("demo-pc: dac %s\n", line);
  }
  static uint8_t pixels[SCREEN_BYTES];
  std::memcpy(pixels, video_memory, SCREEN_BYTES);
  for (int y = 0; y < SCREEN_H; y++) {
    uint32_t h = 2166136261u;
    for (int x = 0; x < SCREEN_W; x++) h = (h ^ pixels[y * SCREEN_W + x]) * 16777619u;
    console_debug("demo-pc: ligne %d %08x\n", y, h);
  }
}

void show(const uint8_t* pixels) {
  std::memcpy(video_memory, pixels, SCREEN_BYTES);  // the runtime's: 16000 32-bit moves
  presented++;
  if (freeze_at != 0 && presented == freeze_at) {
    console_debug("demo-pc: image %u figee\n", presented);
    if (freeze_dump) dump_screen();
    pic_stop_all();
  }
}

bool in_retrace() { return (port_in8(STATUS) & STATUS_RETRACE) != 0; }

// The start of the next retrace. A display whose status bit never moves would hold the poll
// for ever; two ticks of the (then free-running) clock end it instead.
void wait_retrace() {
  const uint32_t start = clock_raw_tick();
  const auto expired = [start]() { return clock_elapsed(start, clock_raw_tick()) >= 2; };
  while (in_retrace()) {
    if (expired()) return;
  }
  while (!in_retrace()) {
    if (expired()) return;
  }
}

const DisplayBackend backend = {set_mode, show, dac_write, dac_read_all, wait_retrace};

}  // namespace

const DisplayBackend* pc_display() { return &backend; }
int vga_text_mode() { return text_mode; }
uint16_t* vga_text_buffer() { return text_memory; }

void vga_set_cursor(int column, int row) {
  const uint16_t at = static_cast<uint16_t>(row * VGA_TEXT_COLUMNS + column);
  write_indexed(CRTC_INDEX, CRTC_DATA, 0x0E, static_cast<uint8_t>(at >> 8));  // location high
  write_indexed(CRTC_INDEX, CRTC_DATA, 0x0F, static_cast<uint8_t>(at & 0xFF));  // and low
}

void vga_freeze_after(uint32_t n, int dump) {
  freeze_at = n;
  freeze_dump = dump;
}
