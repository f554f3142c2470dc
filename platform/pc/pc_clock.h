// The PC frame clock: the PIT's channel 0 locked to the VGA's vertical retrace when the
// display allows it, else running free at 70.0019 Hz; IRQ 0 advances the tick.
//
// Every routine here is reached through port.h, so the host tests drive the same code with a
// scripted PIT and retrace (platform/pcsim/).
#pragma once

#include <cstdint>

#include "core/clock.h"

// The ClockBackend of the PC, for clock_use_backend.
const ClockBackend* pc_clock_backend();

// The steps of clock_install, exposed for the tests.
// Waits for the start of a vertical retrace and stores channel 2's count at that moment in
// *at; returns 0 (nothing stored) when a phase of the status bit lasts beyond 40000 cycles.
int catch_retrace(uint16_t* at);
// The median of nine retrace intervals in PIT cycles, or 0 when a catch failed, the median
// lies outside 12969..19886, or fewer than 6 of the 9 lie within 32 cycles of it. Needs
// channel 2 running (pit_channel2_start).
uint32_t measure_frame_period();
// The rule applied to the nine intervals: their median, or 0 (outside 12969..19886, or fewer
// than 6 within 32 cycles of it). Sorts the array.
uint32_t frame_period_median(uint32_t intervals[9]);
// The body of IRQ 0.
void timer_isr();
// Inside timer_isr while synced: finds the retrace (or estimates where it went), re-arms the
// one-shot 512 cycles before the next one and returns the frames begun since the last tick.
uint32_t retrace_resync();

// State, for tests and the boot report.
int pc_clock_synced();
uint32_t pc_clock_period();
uint32_t pc_clock_bios_accumulator();
// The address of the raw tick, which a QEMU test reads from guest memory.
const volatile uint32_t* pc_clock_tick_address();
