// The audio output contract: what the mixer needs of a device that plays its ring. The Sound
// Blaster driver realises it on the PC, SDL's audio device on the desktop; headless has no
// device. The mixer never knows which one plays.
#pragma once

#include <cstdint>

// The operations, in the order the mixer uses them (audio_start, then audio_stop):
struct AudioOutput {
  // 0 when the device is reset and ready at full volume; 1 no usable device; 5 card too old.
  int (*output_open)();
  // 1: the ring holds signed 16-bit mono frames; 0: unsigned 8-bit mono frames.
  int (*output_has_16bit)();
  // Memory of 1..32768 bytes that the device can play, or null. It stays valid and in place
  // until output_free_ring; the mixer may write any frame of it at any time, through
  // ring_store, and a device that reads it on a thread of its own reads it through ring_load.
  void* (*output_alloc_ring)(unsigned bytes);
  // The device plays that many frames per second (always 22050).
  void (*output_set_rate)(unsigned hz);
  // From now on each block played adds 1 to the block counter.
  void (*output_install_irq)();
  // Plays the ring from its first byte, cyclically and without gaps, until stopped; the block
  // counter goes up after each block (a quarter of the ring).
  void (*output_start)(void* ring, unsigned ring_bytes, unsigned block_bytes, int is_16bit);
  // Byte offset of the frame being heard now, 0..ring_bytes - 1; a value >= ring_bytes means
  // "no valid reading at this moment"; 0 before start. A valid value moves forward and wraps.
  // AUDIO_OUTPUT_LOST: the device has been found not playing and will not play again; the
  // mixer stops and removes it and goes on without it.
  unsigned (*output_position)();
  // The block counter (32 bits, wraps). Only the device's interrupt or callback changes it.
  // The mixer works only with differences: the value read just before output_install_irq,
  // while nothing counts yet, is its zero.
  unsigned (*output_blocks)();
  // Playback halts; the ring is no longer read.
  void (*output_stop)();
  // No more counting.
  void (*output_remove_irq)();
  // The ring memory is released.
  void (*output_free_ring)();
  // Frames past the position last read by output_position that the device has already taken
  // from the ring into buffers of its own (a sound server's): they are played but not yet
  // heard, and the mixer writes only beyond them. Null for a device that plays straight from
  // the ring, as a card's DMA does.
  unsigned (*output_delay)();
  // 1: playback holds where it is, keeping what it holds, and its position and delay stand
  // still; 0: it plays on from there. Null for a device that cannot (the PC's card: its show has
  // no pause).
  void (*output_pause)(int paused);
  // Called after each update of the ring, once the mixer's writes for it are done. A device
  // that reads the ring on a thread of its own stores a count here with release and loads it
  // with acquire before each read of the ring: what the mixer wrote before the count it loads
  // was stored is then visible to that read. Null for a device that reads the ring by DMA or on
  // the mixer's thread.
  void (*output_written)();
};

constexpr unsigned AUDIO_OUTPUT_LOST = 0xFFFFFFFFu;

// One frame of the ring, read or written as a relaxed atomic (what C++20's std::atomic_ref
// does): a device's thread may read a frame while the mixer rewrites it, and then gets the old
// frame or the new one, never an undefined value. Aligned frames make these plain loads and
// stores on every target, and the ring stays plain samples for a card's DMA.
inline void ring_store(int16_t* frame, int16_t value) {
  __atomic_store_n(frame, value, __ATOMIC_RELAXED);
}
inline void ring_store(uint8_t* frame, uint8_t value) {
  __atomic_store_n(frame, value, __ATOMIC_RELAXED);
}
inline int16_t ring_load(const int16_t* frame) { return __atomic_load_n(frame, __ATOMIC_RELAXED); }

// Chooses the device that audio_start opens. The platform's main calls it before start-up;
// tests install a fake. Without a call, or with null, there is no device (sound stays off, a
// recording is device-less).
void audio_use_output(const AudioOutput* output);
