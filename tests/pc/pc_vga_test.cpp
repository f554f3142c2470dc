// The VGA's DAC and retrace poll on scripted ports.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/clock.h"
#include "platform/pc/vga.h"
#include "platform/pcsim/port_script.h"

namespace {

// The status register follows a script of retrace bits, one per read (the last one repeats);
// every ticks_every reads of it the clock advances a tick. The DAC answers reads from its
// read index on.
struct Vga {
  std::vector<int> retrace;
  size_t status_reads = 0;
  int ticks_every = 1000;
  uint32_t tick = 0;
  uint8_t dac[768] = {};
  int read_at = 0;
};
Vga* vga = nullptr;

uint16_t vga_in(void* self, uint16_t port, int) {
  Vga& v = *static_cast<Vga*>(self);
  if (port == 0x3DA) {
    const size_t i = v.status_reads < v.retrace.size() ? v.status_reads : v.retrace.size() - 1;
    v.status_reads++;
    if (v.status_reads % v.ticks_every == 0) v.tick++;
    return v.retrace[i] ? 0x08 : 0x00;
  }
  if (port == 0x3C9) return v.dac[v.read_at++ % 768];
  return 0xFF;
}

void vga_out(void* self, uint16_t port, uint16_t value, int) {
  if (port == 0x3C7) static_cast<Vga*>(self)->read_at = value * 3;
}

uint32_t fake_tick() { return vga->tick; }

struct PcVga : ::testing::Test {
  Vga v;
  PortModel model = {&v, vga_in, vga_out, nullptr};
  ClockBackend clock{};
  void SetUp() override {
    vga = &v;
    port_script_use(&model);
    clock.raw_tick = fake_tick;
    clock_use_backend(&clock);
  }
  void TearDown() override { port_script_use(nullptr); }
};

PortAccess out8(uint16_t port, uint16_t value) { return {'o', 8, port, value}; }

TEST_F(PcVga, DacWriteSendsTheSpanFromItsFirstEntry) {
  const uint8_t rgb[6] = {1, 2, 3, 61, 62, 63};
  pc_display()->dac_write(10, rgb, 6);
  const std::vector<PortAccess> expected = {out8(0x3C8, 10), out8(0x3C9, 1),  out8(0x3C9, 2),
                                            out8(0x3C9, 3),  out8(0x3C9, 61), out8(0x3C9, 62),
                                            out8(0x3C9, 63)};
  EXPECT_EQ(port_script_writes(), expected);
}

TEST_F(PcVga, DacReadTakesEveryEntryFromItsIndex) {
  for (int i = 0; i < 768; i++) v.dac[i] = static_cast<uint8_t>((i * 7) & 63);
  uint8_t got[768];
  pc_display()->dac_read(got);
  for (int i = 0; i < 768; i++) ASSERT_EQ(got[i], v.dac[i]) << i;
  const std::vector<PortAccess> w = port_script_writes();
  ASSERT_EQ(w.size(), 256u);
  for (int i = 0; i < 256; i++) EXPECT_EQ(w[i], out8(0x3C7, static_cast<uint16_t>(i)));
}

TEST_F(PcVga, RetraceWaitEndsAtTheNextStartOrAfterTwoTicks) {
  struct Case {
    const char* what;
    std::vector<int> retrace;
    size_t reads;    // status reads until it returns
    uint32_t ticks;  // ticks that passed
  };
  const Case cases[] = {
      {"between retraces", {0, 0, 0, 1}, 4, 0},
      {"inside one: waits for the next", {1, 1, 0, 0, 1}, 5, 0},
      // A display whose bit never moves would hold the wait for ever: two ticks end it.
      {"bit stuck clear", {0}, 2000, 2},
      {"bit stuck set", {1}, 2000, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    v.retrace = c.retrace;
    v.status_reads = 0;
    v.tick = 0;
    pc_display()->wait_retrace();
    EXPECT_EQ(v.status_reads, c.reads);
    EXPECT_EQ(v.tick, c.ticks);
  }
}

}  // namespace
