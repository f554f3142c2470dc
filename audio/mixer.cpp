// The mixer and its voices.
//
// Ring notes:
// - Positions are frame indices 0..8191 and every distance is (to + 8192 - from) mod 8192.
// - The writer stays ahead of the device: at most 3307 frames in play mode, fewer than 4096
//   when recording. What the device has just played is silenced at each update, so a device
//   that overtakes the writer plays silence, never old sound, until the update notices.
// - The device reports the frame heard and, separately, how far beyond it it has already taken
//   frames into a buffer of its own (a sound server's): its reading point is the sum, and all
//   the ring arithmetic works from the reading point. What the picture follows is the frame
//   heard (audio_lead_ms).
// - An underrun is either 4 or more device blocks since the last update (a whole ring may have
//   gone by, so positions alone prove nothing) or a device that moved further than the writer
//   was ahead.
#include "audio/mixer.h"

#include <cstring>

#include "audio/output.h"

namespace {

constexpr int VOICES = 4;
constexpr uint32_t RING_FRAMES = AUDIO_RING_FRAMES;
constexpr uint32_t MIN_REFILL = 64;      // fewer missing frames are not worth a mix
constexpr int MIX_CHUNK = 256;           // frames mixed at once for the ring
constexpr int32_t RAMP_FRAMES = 512;     // the de-click ramp, about 23 ms
constexpr uint32_t UNDERRUN_BLOCKS = 4;  // a whole ring of blocks
constexpr uint32_t COPY_LIMIT = 4096;    // a recording copy never fills the ring further
constexpr uint32_t MAX_DELAY_FRAMES = AUDIO_RATE * 10;  // a device's own buffer: 10 s at most

struct Voice {
  int32_t slot;
  uint32_t position;  // integer part of the read position, frames of the sample
  uint32_t fraction;  // 0..65535
  int32_t active;
  uint32_t flags;     // VOICE_LOOP, VOICE_KEEP
  int32_t level;      // 0..256
  uint32_t serial;    // start order
  uint32_t step;      // 16.16, never 0
};

struct Mixer {
  int sound_on;
  int recording;
  int deviceless;
  int dropped;  // the device was found not playing and is stopped; its ring is still held
  int paused;   // live play's pause: the device holds where it is
  uint32_t output_rate;
  uint32_t output_bits;
  uint32_t bytes_per_frame;
  uint8_t* ring;
  uint8_t silence;
  uint32_t play;   // the device's reading point at the last update: heard + its delay
  uint32_t delay;  // frames the device had taken but not yet played then
  uint32_t write;  // next frame to write
  int position_known;
  uint32_t last_blocks;
  int32_t sync_ms;  // /SYNC: the listener's own correction, added to the lead live
  uint32_t underruns;
  int pump_busy;
  int32_t last_output;
  int declick_request;
  int32_t declick_offset;
  int32_t declick_remaining;
  int16_t mix_buffer[MIX_CHUNK];
  Voice voices[VOICES];
};

Mixer m;
uint32_t start_counter;  // never reset: serials keep growing across starts
const AudioOutput* output;

uint32_t distance(uint32_t from, uint32_t to) { return (to + RING_FRAMES - from) % RING_FRAMES; }

// Division by 2^n rounding toward minus infinity, the effect of an arithmetic shift, written
// so that it does not depend on how the compiler shifts negative values.
int32_t shift_down(int32_t v, int n) { return v < 0 ? ~(~v >> n) : v >> n; }

int16_t saturate(int32_t v) {
  return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

bool valid_slot(int slot) {
  return slot >= 0 && slot < SAMPLE_SLOTS && sample_bank.slots[slot].data != nullptr;
}

// One frame of a voice at (position, fraction) with its next value given; level applied.
inline int32_t voice_value(int32_t s, int32_t next, uint32_t fraction, int32_t level) {
  // Halving the fraction first keeps the product within 32 signed bits.
  if (fraction != 0) s += shift_down(static_cast<int32_t>(fraction >> 1) * (next - s), 15);
  if (level != 256) s = shift_down(s * level, 8);
  return s;
}

void add_voice(Voice& v, int16_t* block, int count) {
  const SampleSlot& slot = sample_bank.slots[v.slot];
  const int16_t* data = slot.data;
  const uint32_t frames = slot.frames;
  const uint32_t whole = v.step >> 16;
  const uint32_t part = v.step & 0xFFFFu;
  const int32_t level = v.level;
  const bool loop = (v.flags & VOICE_LOOP) != 0;
  uint32_t position = v.position;
  uint32_t fraction = v.fraction;
  int i = 0;
  while (i < count) {
    // End check, before the frame; with a loop the overshoot carries over.
    if (position >= frames) {
      if (!loop) {
        v.active = 0;
        break;
      }
      position %= frames;
    }
    if (position + 1 < frames) {
      // The common case: the next frame is inside the sample.
      do {
        const int32_t s = voice_value(data[position], data[position + 1], fraction, level);
        block[i] = saturate(block[i] + s);
        fraction += part;
        position += whole + (fraction >> 16);
        fraction &= 0xFFFFu;
        i++;
      } while (i < count && position + 1 < frames);
    } else {
      // The last frame: a loop interpolates toward frame 0, otherwise it holds its value.
      const int32_t s = data[position];
      const int32_t next = loop ? data[0] : s;
      block[i] = saturate(block[i] + voice_value(s, next, fraction, level));
      fraction += part;
      position += whole + (fraction >> 16);
      fraction &= 0xFFFFu;
      i++;
    }
  }
  v.position = position;
  v.fraction = fraction;
}

void mix_block(int16_t* block, int count) {
  if (count <= 0) return;
  std::memset(block, 0, static_cast<size_t>(count) * sizeof *block);
  for (Voice& v : m.voices) {
    if (v.active) add_voice(v, block, count);
  }
  if (m.declick_request) {
    m.declick_request = 0;
    m.declick_offset = m.last_output - block[0];
    m.declick_remaining = RAMP_FRAMES;
  }
  // The first frame after a cut repeats the last one before it; the difference fades out.
  for (int i = 0; i < count && m.declick_remaining > 0; i++, m.declick_remaining--) {
    block[i] = saturate(block[i] + m.declick_offset * m.declick_remaining / RAMP_FRAMES);
  }
  m.last_output = block[count - 1];
}

// The ring's frames are written one at a time (ring_store): a device may be reading them on a
// thread of its own.
void store_frames(uint32_t at, const int16_t* frames, uint32_t count) {
  if (m.output_bits == 16) {
    int16_t* ring = reinterpret_cast<int16_t*>(m.ring) + at;
    for (uint32_t i = 0; i < count; i++) ring_store(ring + i, frames[i]);
  } else {
    for (uint32_t i = 0; i < count; i++) {
      ring_store(m.ring + at + i, static_cast<uint8_t>((frames[i] + 32768) >> 8));
    }
  }
}

void silence_frames(uint32_t at, uint32_t count) {
  while (count > 0) {
    const uint32_t n = count < RING_FRAMES - at ? count : RING_FRAMES - at;
    if (m.output_bits == 16) {
      int16_t* ring = reinterpret_cast<int16_t*>(m.ring) + at;
      for (uint32_t i = 0; i < n; i++) ring_store(ring + i, int16_t{0});
    } else {
      for (uint32_t i = 0; i < n; i++) ring_store(m.ring + at + i, m.silence);
    }
    count -= n;
    at = (at + n) % RING_FRAMES;
  }
}

// The update's writes are done: the device may read them (output_written).
void ring_written() {
  if (output->output_written != nullptr) output->output_written();
}

// The device stopped playing for good: stopped and removed at once. Live play goes on
// silent, with the scenes on their own clock (no voice plays); a recording goes on mixing
// without a device, its stream unchanged.
void drop_device() {
  output->output_stop();
  output->output_remove_irq();
  m.dropped = 1;
  m.paused = 0;
  if (m.recording) {
    m.deviceless = 1;
    return;
  }
  mixer_stop_all_voices();
  m.sound_on = 0;
}

// The device's reading point now: the frame heard plus what the device has taken beyond it
// (a sound server's own buffer). False, with *play and *delay left as they were, when the
// reading is not valid at this moment.
bool read_device(uint32_t* play, uint32_t* delay) {
  const uint32_t bytes = output->output_position();
  if (bytes == AUDIO_OUTPUT_LOST) {
    drop_device();
    return false;
  }
  if (bytes >= RING_FRAMES * m.bytes_per_frame) return false;
  uint32_t d = output->output_delay != nullptr ? output->output_delay() : 0;
  // A count, not a position: it may exceed the ring (a long Bluetooth path). Held to what a
  // sound path can be, so that the lead's arithmetic stays within 32 bits.
  if (d > MAX_DELAY_FRAMES) d = MAX_DELAY_FRAMES;
  *delay = d;
  *play = (bytes / m.bytes_per_frame + d) % RING_FRAMES;
  return true;
}

// Reads the device and moves the play position; false when the reading is not valid now.
bool update_position() {
  uint32_t play = 0;
  uint32_t delay = 0;
  if (!read_device(&play, &delay)) return false;
  m.delay = delay;
  const uint32_t counter = output->output_blocks();
  const uint32_t blocks = counter - m.last_blocks;
  m.last_blocks = counter;
  if (!m.position_known) {
    m.position_known = 1;
    m.write = play;
  } else {
    const uint32_t advanced = distance(m.play, play);
    const uint32_t ahead = distance(m.play, m.write);
    if (blocks >= UNDERRUN_BLOCKS || advanced > ahead) {
      silence_frames(0, RING_FRAMES);
      m.underruns++;
      m.write = play;
      // A recording's stream is not cut by its monitoring ring.
      if (!m.recording) {
        m.last_output = 0;
        m.declick_request = 1;
      }
    } else {
      silence_frames(m.play, advanced);
    }
  }
  m.play = play;
  return true;
}

void mix_into_ring(uint32_t at, uint32_t n) {
  while (n > 0) {
    uint32_t chunk = RING_FRAMES - at;
    if (n < chunk) chunk = n;
    if (chunk > MIX_CHUNK) chunk = MIX_CHUNK;
    mix_block(m.mix_buffer, static_cast<int>(chunk));
    store_frames(at, m.mix_buffer, chunk);
    n -= chunk;
    at = (at + chunk) % RING_FRAMES;
  }
}

void reset_bank_and_voices() {
  sample_bank_reset(AUDIO_RATE);
  m.output_rate = AUDIO_RATE;
  for (Voice& v : m.voices) v.active = 0;
}

}  // namespace

void audio_use_output(const AudioOutput* o) { output = o; }

int audio_sound_on() { return m.sound_on; }

void mixer_request_declick() { m.declick_request = 1; }

void mixer_stop_slot(int slot) {
  for (Voice& v : m.voices) {
    if (v.active && v.slot == slot) v.active = 0;
  }
}

void mixer_stop_all_voices() {
  for (Voice& v : m.voices) v.active = 0;
}

int play_sample(int slot, uint32_t flags, int volume) {
  if (!m.sound_on) return AUDIO_OFF;
  if (!valid_slot(slot)) return AUDIO_BAD_SLOT;
  Voice* chosen = nullptr;
  for (Voice& v : m.voices) {
    if (!v.active) {
      chosen = &v;
      break;
    }
  }
  if (chosen == nullptr) {
    // Take over the oldest start without VOICE_KEEP; on equal serials the lower index.
    for (Voice& v : m.voices) {
      if ((v.flags & VOICE_KEEP) == 0 && (chosen == nullptr || v.serial < chosen->serial)) {
        chosen = &v;
      }
    }
    if (chosen == nullptr) return AUDIO_NO_VOICE;
  }
  // A voice taken over stops its old sound at once, without a ramp.
  chosen->slot = slot;
  chosen->position = 0;
  chosen->fraction = 0;
  chosen->flags = flags & (VOICE_LOOP | VOICE_KEEP);
  chosen->level = volume < 0 ? 0 : volume > 256 ? 256 : volume;
  chosen->serial = start_counter++;
  chosen->step = sample_bank.slots[slot].step;
  chosen->active = 1;
  return AUDIO_OK;
}

int is_sample_playing(int slot) {
  if (!m.sound_on) return 0;
  for (const Voice& v : m.voices) {
    if (v.active && v.slot == slot) return 1;
  }
  return 0;
}

uint32_t sample_position_ms(int slot) {
  if (!m.sound_on || !valid_slot(slot)) return 0;
  const Voice* newest = nullptr;
  for (const Voice& v : m.voices) {
    if (v.active && v.slot == slot && (newest == nullptr || v.serial > newest->serial)) {
      newest = &v;
    }
  }
  if (newest == nullptr) return 0;
  const uint32_t rate = sample_bank.slots[slot].rate;
  const uint32_t p = newest->position;
  // The remainder's product is widened: a file may state a rate above 4294967 Hz.
  return (p / rate) * 1000u + static_cast<uint32_t>(static_cast<uint64_t>(p % rate) * 1000u / rate);
}

void audio_set_sync_ms(int32_t ms) {
  m.sync_ms = ms < AUDIO_SYNC_MIN_MS   ? AUDIO_SYNC_MIN_MS
              : ms > AUDIO_SYNC_MAX_MS ? AUDIO_SYNC_MAX_MS
                                       : ms;
}

int32_t audio_lead_ms() {
  if (m.recording) return 0;
  uint32_t frames = AUDIO_TARGET_FRAMES;
  if (m.sound_on && m.position_known) {
    // Read now rather than at the last pump: the sound has moved on since, the voices not.
    // Without a valid reading now, the last update's stands.
    uint32_t play = m.play;
    uint32_t delay = m.delay;
    read_device(&play, &delay);
    // A device past the writer (an underrun the next update will notice) has nothing queued.
    const uint32_t queued =
        distance(m.play, play) > distance(m.play, m.write) ? 0 : distance(play, m.write);
    frames = delay + queued;
  }
  return static_cast<int32_t>((frames * 1000u + AUDIO_RATE / 2) / AUDIO_RATE) + m.sync_ms;
}

int audio_pause(int paused) {
  const bool can = m.sound_on && !m.recording && !m.deviceless && !m.dropped &&
                   output->output_pause != nullptr;
  if (!can) return 0;
  if ((paused != 0) != (m.paused != 0)) {
    m.paused = paused != 0;
    output->output_pause(m.paused);
  }
  return m.paused;
}

int stop_music() {
  if (!m.sound_on) return AUDIO_OFF;
  m.declick_request = 1;
  return AUDIO_OK;
}

int audio_start() {
  m.sound_on = 0;
  m.underruns = 0;
  m.position_known = 0;
  m.delay = 0;
  // Nothing has been output yet: no ramp is owed to an earlier run of the mixer.
  m.recording = 0;
  m.deviceless = 0;
  m.dropped = 0;
  m.paused = 0;
  m.last_output = 0;
  m.declick_request = 0;
  m.declick_remaining = 0;
  if (output == nullptr) return 1;
  const int opened = output->output_open();
  if (opened != 0) return opened;
  m.output_bits = output->output_has_16bit() ? 16 : 8;
  m.bytes_per_frame = m.output_bits / 8;
  const uint32_t ring_bytes = RING_FRAMES * m.bytes_per_frame;
  m.silence = m.output_bits == 16 ? 0x00 : 0x80;
  m.ring = static_cast<uint8_t*>(output->output_alloc_ring(ring_bytes));
  if (m.ring == nullptr) return AUDIO_NO_MEMORY;
  std::memset(m.ring, m.silence, ring_bytes);  // no device reads it before output_start
  output->output_set_rate(AUDIO_RATE);
  reset_bank_and_voices();
  sample_bank.progress = audio_pump;
  // The counter only ever matters as a difference; the device does not count before it has
  // been started, so its value now serves as the zero.
  m.last_blocks = output->output_blocks();
  output->output_install_irq();
  m.write = 0;
  m.play = 0;
  output->output_start(m.ring, ring_bytes, ring_bytes / 4, m.output_bits == 16);
  m.sound_on = 1;
  return 0;
}

int audio_start_recording() {
  const int r = audio_start();
  if (r != 0) {
    reset_bank_and_voices();
    sample_bank.progress = nullptr;
    m.output_bits = 16;
    m.bytes_per_frame = 2;
    m.deviceless = 1;
    m.sound_on = 1;
  }
  m.recording = 1;
  return r;
}

void audio_pump() {
  if (!m.sound_on || m.pump_busy || m.recording) return;
  m.pump_busy = 1;
  if (update_position()) {
    const uint32_t queued = distance(m.play, m.write);
    if (queued + MIN_REFILL <= AUDIO_TARGET_FRAMES) {
      const uint32_t n = AUDIO_TARGET_FRAMES - queued;
      mix_into_ring(m.write, n);
      m.write = (m.write + n) % RING_FRAMES;
    }
    ring_written();
  }
  m.pump_busy = 0;
}

void audio_stop() {
  if (!m.sound_on && !m.dropped) return;
  // A dropped device was stopped and removed when it was dropped, but still holds its ring; a
  // device-less run has neither.
  const bool ring_held = m.dropped || !m.deviceless;
  if (!m.dropped && !m.deviceless) {
    output->output_stop();
    output->output_remove_irq();
  }
  if (ring_held) sample_bank.progress = nullptr;
  free_all_samples();
  if (ring_held) {
    output->output_free_ring();
    m.ring = nullptr;
  }
  m.dropped = 0;
  m.paused = 0;
  m.deviceless = 0;
  m.recording = 0;
  m.sound_on = 0;
}

uint32_t audio_underrun_count() { return m.underruns; }

uint32_t audio_written_ahead() {
  return m.sound_on && !m.deviceless && m.position_known ? distance(m.play, m.write) : 0;
}

void audio_render(int16_t* buffer, int count) {
  if (count <= 0) return;
  if (!m.sound_on || !m.recording) {
    std::memset(buffer, 0, static_cast<size_t>(count) * sizeof *buffer);
    return;
  }
  for (int done = 0; done < count; done += MIX_CHUNK) {
    mix_block(buffer + done, count - done < MIX_CHUNK ? count - done : MIX_CHUNK);
  }
  if (m.deviceless || !update_position()) return;
  const uint32_t n = static_cast<uint32_t>(count);
  // Past the limit the recorded stream is unaffected; the update's silence is handed over.
  if (distance(m.play, m.write) + n < COPY_LIMIT) {
    const uint32_t first = n < RING_FRAMES - m.write ? n : RING_FRAMES - m.write;
    store_frames(m.write, buffer, first);
    store_frames(0, buffer + first, n - first);
    m.write = (m.write + n) % RING_FRAMES;
  }
  ring_written();
}

int audio_card_live() { return m.sound_on && m.recording && !m.deviceless ? 1 : 0; }

uint32_t audio_queued_frames() {
  if (!audio_card_live() || !update_position()) return 0;
  ring_written();  // the update may have silenced what was played
  return distance(m.play, m.write);
}
