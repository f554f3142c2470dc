// The PC kernel's main: what the boot loader handed over becomes memory, files and a command
// line; the devices are set up; the show runs under the PC's three back-ends; the report
// stays on the text screen.
#include <cstdio>
#include <cstring>

#include "audio/output.h"
#include "core/clock.h"
#include "core/sequencer.h"
#include "platform/pc/boot.h"
#include "platform/pc/console.h"
#include "platform/pc/files.h"
#include "platform/pc/lowmem.h"
#include "platform/pc/memory.h"
#include "platform/pc/pc_clock.h"
#include "platform/pc/pic.h"
#include "platform/pc/pit.h"
#include "platform/pc/port.h"
#include "platform/pc/sb16.h"
#include "platform/pc/vga.h"
#include "program/program.h"
#include "scenes/scene_table.h"

void idt_install();  // port_x86.cpp

extern "C" {
extern char kernel_image_start[], kernel_image_end[];
using Constructor = void (*)();
extern Constructor init_array_start[], init_array_end[];  // kernel.ld
}

namespace {

constexpr uint16_t QEMU_DEBUG_EXIT = 0x501;  // isa-debug-exit's default port
constexpr uint16_t KEYBOARD_DATA = 0x60;
constexpr uint16_t PIC_MASTER_COMMAND = 0x20;
constexpr uint8_t END_OF_INTERRUPT = 0x20;

volatile uint32_t bios_ticks = 0;

// The "previous handler" of IRQ 0, as the BIOS's would be: keeps the time of day (18.2 Hz
// counts) and acknowledges the controller.
void timer_at_boot() {
  bios_ticks = bios_ticks + 1;
  port_out8(PIC_MASTER_COMMAND, END_OF_INTERRUPT);
}

// IRQ 1 while the show's handler is not installed: the key is read and dropped.
void keyboard_at_boot() {
  port_in8(KEYBOARD_DATA);
  port_out8(PIC_MASTER_COMMAND, END_OF_INTERRUPT);
}

uint32_t parse_unsigned(const char* text) {
  uint32_t v = 0;
  while (*text >= '0' && *text <= '9') v = v * 10 + static_cast<uint32_t>(*text++ - '0');
  return v;
}

bool same_ascii(const char* a, const char* b) {
  for (;; a++, b++) {
    char x = *a, y = *b;
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
    if (x == '\0') return true;
  }
}

ClockBackend kernel_clock;
DisplayBackend kernel_display;

// BENCH=n: the drawing time of each presented frame, from the end of the main loop's wait for
// a tick to the copy to the screen, over n frames; then the show stops and reports it. Timed on
// channel 2 (free-running, 65536 cycles a turn) and, for longer frames, by whole ticks.
uint32_t bench_frames = 0;
uint32_t bench_count = 0;
uint64_t bench_total = 0;
uint32_t bench_max = 0;
uint32_t bench_over_budget = 0;
uint16_t bench_mark = 0;
uint32_t bench_mark_tick = 0;
constexpr uint32_t BENCH_BUDGET = 34100;  // 28.6 ms: two ticks at 70 Hz

void bench_wait_change(uint32_t t, int idle_allowed) {
  pc_clock_backend()->wait_change(t, idle_allowed);
  bench_mark = pit_channel2_read();
  bench_mark_tick = clock_raw_tick();
}

void bench_show(const uint8_t* pixels) {
  const uint16_t now = pit_channel2_read();
  const uint32_t ticks = clock_elapsed(bench_mark_tick, clock_raw_tick());
  uint32_t cycles = static_cast<uint16_t>(bench_mark - now);
  if (ticks >= 3) cycles = ticks * PIT_FREE_DIVISOR;
  pc_display()->show(pixels);
  if (bench_mark_tick == 0 || bench_count >= bench_frames) return;
  bench_count++;
  bench_total += cycles;
  if (cycles > bench_max) bench_max = cycles;
  if (cycles > BENCH_BUDGET) bench_over_budget++;
  if (bench_count == bench_frames) {
    const uint32_t mean_us = static_cast<uint32_t>(bench_total * 1000000 / PIT_HZ / bench_count);
    console_debug("demo-pc: mesure scene %d : %u images, moyenne %u us, max %u us, "
                  "%u au-dela de 28,6 ms\n",
                  static_cast<int>(current_scene), bench_count, mean_us,
                  static_cast<uint32_t>(uint64_t{bench_max} * 1000000 / PIT_HZ),
                  bench_over_budget);
    stop_requested = 1;
  }
}

// FAULT=n (a test hook): after presenting frame n the kernel executes an invalid opcode, so
// that the exception report can be seen over a picture.
uint32_t fault_after = 0;
uint32_t fault_shown = 0;
void (*fault_next_show)(const uint8_t*) = nullptr;
void fault_show(const uint8_t* pixels) {
  fault_next_show(pixels);
  if (++fault_shown == fault_after) asm volatile("ud2");
}

// RTCTICKS=n (a test hook): the ticks counted in each of n seconds of the CMOS clock, the
// machine's own time, for emulators whose time is not the host's. Read at each presented
// frame, so each count is exact to a frame.
uint32_t rtc_seconds_wanted = 0;
uint32_t rtc_seconds_seen = 0;
uint8_t rtc_last_second = 0xFF;
uint32_t rtc_last_tick = 0;
char rtc_line[256];
size_t rtc_length = 0;

uint8_t cmos_second() {
  port_out8(0x70, 0x00);  // register 0: seconds (NMI left enabled)
  return port_in8(0x71);
}

void (*rtc_next_show)(const uint8_t*) = nullptr;

// Looked at every frame: on a machine too slow for the show the main loop never waits.
void rtc_show(const uint8_t* pixels) {
  rtc_next_show(pixels);
  if (rtc_seconds_seen > rtc_seconds_wanted + 1) return;
  const uint8_t second = cmos_second();
  if (second == rtc_last_second) return;
  const uint32_t tick = clock_raw_tick();
  // The first reading and the first change only start the count: the second between them
  // was not seen whole.
  if (rtc_seconds_seen >= 2 && rtc_length + 12 < sizeof rtc_line) {
    rtc_length += static_cast<size_t>(std::snprintf(rtc_line + rtc_length, sizeof rtc_line - rtc_length,
                                                    " %u", tick - rtc_last_tick));
  }
  rtc_last_second = second;
  rtc_last_tick = tick;
  if (++rtc_seconds_seen > rtc_seconds_wanted + 1) {
    console_debug("demo-pc: tics par seconde CMOS :%s\n", rtc_line);
  }
}

// The watchdog's clock: the frame clock's ticks in milliseconds.
uint32_t tick_milliseconds() {
  return static_cast<uint32_t>(uint64_t{clock_raw_tick()} * 1000 / 70);
}

// The tracks the CD's menu loads. One that is not among the modules was not loaded: on a
// machine short of memory GRUB skips those that do not fit and boots on.
void report_missing_tracks() {
  char name[] = "audios/M00.WAV";
  int missing = 0;
  for (int n = 1; n <= 15; n++) {
    name[8] = static_cast<char>('0' + n / 10);
    name[9] = static_cast<char>('0' + n % 10);
    if (boot_module(name) != nullptr) continue;
    if (missing++ == 0) console_printf("Pistes non chargees (memoire trop petite ?) :");
    console_printf(" %s", name + 7);
  }
  if (missing > 0) console_printf("\n");
}

[[noreturn]] void halt_forever() {
  pic_stop_all();
}

// clock_install, then a note of what it chose on the debug console (the tests read it).
void install_and_report() {
  pc_clock_backend()->install();
  // The free counter for BENCH (the install leaves channel 2's gate as it found it, closed).
  if (bench_frames != 0) pit_channel2_start();
  if (pc_clock_synced()) {
    console_debug("demo-pc: horloge synchronisee sur le retour de trame, periode %u\n",
                  pc_clock_period());
  } else {
    console_debug("demo-pc: horloge libre, 17045 cycles\n");
  }
  console_debug("demo-pc: compteur a 0x%08x\n",
                reinterpret_cast<uint32_t>(pc_clock_tick_address()));
}

}  // namespace

extern "C" void kernel_console_write(const char* text, size_t length) {
  console_write(text, length);
}

// What the environment holds on DOS: the NAME=value words of the command line.
extern "C" const char* kernel_variable(const char* name) { return boot_variable(name); }

extern "C" [[noreturn]] void kernel_exit(int code) {
  const RamFile f = files_ram_file();
  if (f.address != 0) {
    console_debug("demo-pc: fichier %s : 0x%08x %u octets\n", f.name,
                  static_cast<uint32_t>(f.address), f.bytes);
  }
  console_debug("demo-pc: %u tics\n", clock_raw_tick());
  console_debug("demo-pc: fin, code %d\n", code);
  const char* on_exit = kernel_variable("ONEXIT");
  if (on_exit != nullptr && same_ascii(on_exit, "QEMU")) {
    // QEMU's isa-debug-exit ends the emulator with status (value << 1) | 1.
    port_out8(QEMU_DEBUG_EXIT, static_cast<uint8_t>(code));
  }
  halt_forever();
}

extern "C" void kernel_start(uint32_t magic, uint32_t info) {
  if (!boot_read(magic, info)) {
    console_printf("demo-pc: not started by a Multiboot loader with a memory map\n");
    halt_forever();
  }
  const MemoryPlan plan = memory_plan(boot_info, reinterpret_cast<uint32_t>(kernel_image_start),
                                      reinterpret_cast<uint32_t>(kernel_image_end));
  if (plan.heap_bytes == 0) {
    console_printf("demo-pc: not enough memory (at least 24 MB needed)\n");
    halt_forever();
  }
  memory_use(plan);
  for (Constructor* c = init_array_start; c != init_array_end; c++) (*c)();

  boot_sort_words();
  if (const char* blaster = kernel_variable("BLASTER")) {
    console_debug("demo-pc: BLASTER=%s\n", blaster);
  }
  const LowMemory low = lowmem_region();
  console_debug("demo-pc: tas 0x%08x %u Ko, memoire basse 0x%05x %u Ko, %d modules\n",
                static_cast<uint32_t>(heap_base()), static_cast<uint32_t>(heap_bytes() / 1024),
                low.base, low.bytes / 1024,
                boot_info.module_count);

  idt_install();
  pic_init();
  cpu_set_vector(pic_vector(0), timer_at_boot);
  cpu_set_vector(pic_vector(1), keyboard_at_boot);
  pic_enable_irq(0);
  pic_enable_irq(1);
  cpu_interrupts_on();

  if (const char* freeze = kernel_variable("FREEZE")) {
    vga_freeze_after(parse_unsigned(freeze), kernel_variable("DUMP") != nullptr);
  }

  kernel_clock = *pc_clock_backend();
  kernel_clock.install = install_and_report;
  kernel_display = *pc_display();
  if (const char* bench = kernel_variable("BENCH")) {
    bench_frames = parse_unsigned(bench);
    kernel_clock.wait_change = bench_wait_change;
    kernel_display.show = bench_show;
  }
  if (const char* seconds = kernel_variable("RTCTICKS")) {
    rtc_seconds_wanted = parse_unsigned(seconds);
    rtc_next_show = kernel_display.show;
    kernel_display.show = rtc_show;
  }
  if (const char* fault = kernel_variable("FAULT")) {
    fault_after = parse_unsigned(fault);
    fault_next_show = kernel_display.show;
    kernel_display.show = fault_show;
  }
  clock_use_backend(&kernel_clock);
  display_use_backend(&kernel_display);
  // The sound card named by BLASTER; without one, or when it does not answer, the show runs
  // silent. Its IRQ arrives where pic_init put the controllers, not where the BIOS had them.
  sb16_set_irq_vectors(pic_vector(0), pic_vector(8));
  sb16_set_time_source(tick_milliseconds);
  audio_use_output(sb16_audio_output());
  sequencer_set_table(scene_table);
  const int code = program_main(command_line.argc, command_line.argv);
  // After the show's report, on the text screen with it: what became of the card, and the
  // tracks that were not there.
  if (const char* note = sb16_note_set_up()) console_printf("%s", note);
  if (const char* note = sb16_note_lost()) console_printf("%s", note);
  report_missing_tracks();
  kernel_exit(code);
}
