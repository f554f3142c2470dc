/*
 * Simulates the port and interrupt layer in one process: each port access goes to the installed
 * model and into a log, and interrupts are plain calls through a table of 256 handlers. The flag,
 * the single pending slot, the log and the table are globals shared by all the functions, so a
 * test calls port_script_use first to start from a known state.
 */
#include "platform/pcsim/port_script.h"

#include <vector>

#include "platform/pc/port.h"

namespace {

const PortModel* model = nullptr;
std::vector<PortAccess> log_entries;
InterruptHandler vectors[256];
int interrupts_on = 1;
// A second raise while interrupts are off replaces the first: 8 then 13 leaves only 13 to run.
int pending = -1;  // one vector raised while interrupts were off
void (*off_hook)(void*) = nullptr;
void* off_hook_self = nullptr;

void run(int vector) {
  interrupts_on = 0;
  if (vectors[vector] != nullptr) vectors[vector]();
  interrupts_on = 1;
}

void take_pending() {
  if (pending < 0) return;
  const int v = pending;
  // Emptied before the body runs, so that an interrupt raised inside the body keeps its place in
  // the slot.
  pending = -1;
  run(v);
}

uint16_t read(uint16_t port, int width) {
  uint16_t value = width == 8 ? 0xFF : 0xFFFF;
  if (model != nullptr && model->in != nullptr) value = model->in(model->self, port, width);
  if (width == 8) value &= 0xFF;
  log_entries.push_back({'i', width, port, value});
  return value;
}

void write(uint16_t port, uint16_t value, int width) {
  // Logged before the model acts, so accesses its out routine makes itself follow this entry; read
  // logs after the answer, which it needs.
  log_entries.push_back({'o', width, port, value});
  if (model != nullptr && model->out != nullptr) model->out(model->self, port, value, width);
}

}  // namespace

void port_script_use(const PortModel* m) {
  // Only the pointer is kept: the model must outlive its use.
  model = m;
  log_entries.clear();
  for (InterruptHandler& h : vectors) h = nullptr;
  interrupts_on = 1;
  pending = -1;
  off_hook = nullptr;
  off_hook_self = nullptr;
}

void port_script_on_interrupts_off(void (*hook)(void*), void* self) {
  off_hook = hook;
  off_hook_self = self;
}

const std::vector<PortAccess>& port_script_log() { return log_entries; }
void port_script_clear_log() { log_entries.clear(); }

std::vector<PortAccess> port_script_writes() {
  std::vector<PortAccess> w;
  for (const PortAccess& a : log_entries) {
    if (a.dir == 'o') w.push_back(a);
  }
  return w;
}

int port_script_interrupts_enabled() { return interrupts_on; }
InterruptHandler port_script_vector(int vector) { return vectors[vector & 255]; }

int port_script_raise(int vector) {
  if (!interrupts_on) {
    pending = vector & 255;
    return 0;
  }
  run(vector & 255);
  return 1;
}

uint8_t port_in8(uint16_t port) { return static_cast<uint8_t>(read(port, 8)); }
uint16_t port_in16(uint16_t port) { return read(port, 16); }
void port_out8(uint16_t port, uint8_t value) { write(port, value, 8); }
void port_out16(uint16_t port, uint16_t value) { write(port, value, 16); }

void cpu_interrupts_off() {
  interrupts_on = 0;
  if (off_hook != nullptr) off_hook(off_hook_self);
}
void cpu_interrupts_on() {
  interrupts_on = 1;
  take_pending();
}
void cpu_enable_and_halt() {
  interrupts_on = 1;
  // A waiting interrupt ends the halt at once, without the model's time advancing.
  if (pending >= 0) {
    take_pending();
    return;
  }
  if (model != nullptr && model->halt != nullptr) model->halt(model->self);
}

InterruptHandler cpu_set_vector(int vector, InterruptHandler handler) {
  InterruptHandler& slot = vectors[vector & 255];
  const InterruptHandler previous = slot;
  slot = handler;
  return previous;
}
