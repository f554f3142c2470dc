// The Intel 8253/8254 programmable interval timer: channel 0 drives IRQ 0, channel 2 (gated
// through system control port B) serves as a free-running counter for measurements.
#pragma once

#include <cstdint>

constexpr uint32_t PIT_HZ = 1193182;
// The free-running tick: 1193182 / 17045 = 70.0019 Hz, close to mode 0x13's refresh.
constexpr uint16_t PIT_FREE_DIVISOR = 17045;

// Channel 0 in mode 0: one interrupt when count cycles have passed; the counter then keeps
// counting down from 0xFFFF. count 0 stands for 65536.
void pit_arm(uint16_t count);
// Cycles since channel 0's terminal count, modulo 65536.
uint32_t pit_elapsed();
// Channel 0 in mode 3 (square wave): an interrupt every divisor cycles (0 = 65536, 18.2 Hz).
void pit_run_periodic(uint16_t divisor);

// Starts channel 2 counting down from 65536 without end, its output off the speaker, and
// returns port 0x61 as found, for pit_restore_port_b.
uint8_t pit_channel2_start();
void pit_restore_port_b(uint8_t saved);
// Channel 2's current count (counts down; differences modulo 65536 are elapsed cycles).
uint16_t pit_channel2_read();
