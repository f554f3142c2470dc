// The Sound Blaster 16 output: the AudioOutput operations (audio/output.h) on a card whose
// settings come from the BLASTER value, playing the mixer's ring by auto-initialising ISA DMA
// with one interrupt per quarter of the ring. Without a BLASTER value, or with a card that
// does not answer its reset, output_open fails with 1 and the show runs silent; a card older
// than DSP version 4 fails with 5.
#pragma once

#include <cstdint>

#include "audio/output.h"

const AudioOutput* sb16_audio_output();

// The vectors at which the interrupt controllers deliver IRQ 0 and IRQ 8. The PC's BIOS puts
// them at 0x08 and 0x70, and a DOS extender keeps that (IRQ 5 at 0x0D, IRQ 10 at 0x72), which
// is what the driver assumes; a kernel that reprograms the controllers says where before the
// show starts.
void sb16_set_irq_vectors(int irq0_vector, int irq8_vector);

// The time source of the play-position watchdog, in milliseconds (wrapping). Without one
// (null, the default) the position is never judged. With one, a position that has not moved
// 100 ms after output_start, or that stops for longer than a block once moving, makes
// output_position answer AUDIO_OUTPUT_LOST from then on: the mixer drops the card.
void sb16_set_time_source(uint32_t (*milliseconds)());

// Lines for the report (ending in a newline), or null: the card's own IRQ and channels were
// taken over BLASTER's; the card was dropped, and why. Cleared by the next output_open.
const char* sb16_note_set_up();
const char* sb16_note_lost();

// Where a ring of ring_bytes (1..32768) goes in a block of twice that size that starts at
// physical address block: the block's start when the ring stays inside one 64 KB page there,
// else the second half, which then cannot cross a 64 KB boundary. The DMA controller cannot
// carry a transfer across one.
uint32_t sb16_ring_start(uint32_t block, uint32_t ring_bytes);
