// The scripted realisation of platform/pc/port.h for host tests.
//
// A test installs a PortModel: a small device model of its own that answers every read and
// sees every write (a PIT counting a simulated time, a VGA status register with a retrace
// every 14.27 ms, a sound card...). Every access is also logged, so a test can compare the
// exact writes against a table. cpu_enable_and_halt calls the model's halt, which advances its
// simulated time and may raise an interrupt with port_script_raise.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/pc/port.h"

struct PortModel {
  void* self;
  // width is 8 or 16. Null routines read 0xFF.. and ignore writes.
  uint16_t (*in)(void* self, uint16_t port, int width);
  void (*out)(void* self, uint16_t port, uint16_t value, int width);
  // cpu_enable_and_halt: interrupts are on when this is called. Null: returns at once.
  void (*halt)(void* self);
};

struct PortAccess {
  char dir;  // 'i' read, 'o' write
  int width;
  uint16_t port;
  uint16_t value;
  bool operator==(const PortAccess& o) const {
    return dir == o.dir && width == o.width && port == o.port && value == o.value;
  }
};

// Installs the model (null: none) and clears the log, the vector table and the interrupt flag
// (interrupts start on, as in a running program).
void port_script_use(const PortModel* model);
const std::vector<PortAccess>& port_script_log();
void port_script_clear_log();
// Only the writes, in order (what most tables compare).
std::vector<PortAccess> port_script_writes();

int port_script_interrupts_enabled();
// The body installed at vector, or null.
InterruptHandler port_script_vector(int vector);
// Runs the body at vector as the processor would: only when interrupts are on (returns 0
// otherwise and the interrupt stays pending until the next cpu_interrupts_on or halt),
// with interrupts off during the body and restored after. Returns 1 when it ran.
int port_script_raise(int vector);
// Runs hook(self) inside every cpu_interrupts_off, after the flag is cleared (null: none);
// port_script_use clears it. Lets a test raise an interrupt at the worst moment of a wait:
// right after interrupts went off, so that it stays pending until they come on again.
void port_script_on_interrupts_off(void (*hook)(void* self), void* self);
