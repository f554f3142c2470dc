#include "core/sequencer.h"

#include <cstdio>

#include "core/clock.h"
#include "core/file_open.h"

int sequence_position = 0;
int8_t current_scene = 0;
uint32_t scene_start_tick = 0;

namespace {

// One second of pause opens the order, three stand between scenes 11 and 12, one closes it.
const int8_t default_order[DEFAULT_ORDER_LENGTH] = {0,  1,  2,  3,  4,  5,  6,  7,
                                                    8,  9,  10, 11, 0,  0,  0,  12,
                                                    13, 14, 15, 16, 17, 18, 19, 0};
static_assert(sizeof default_order == DEFAULT_ORDER_LENGTH, "default order length");

const SceneEntry* table = nullptr;
SceneFinishedRoutine completion = nullptr;

uint8_t playlist[PLAYLIST_MAX];
int playlist_count = 0;
int ignored_lines = 0;
int playlist_present = 0;
int requested = -1;

}  // namespace

void sequencer_set_table(const SceneEntry* t) { table = t; }

int playlist_load(const char* file_name, int limit) {
  playlist_count = 0;
  ignored_lines = 0;
  std::FILE* f = file_open_read(file_name, "r");
  if (f == nullptr) return 0;
  // A line longer than 127 characters comes in pieces, and each piece is judged on its own.
  char line[128];
  bool end_of_text = false;
  while (!end_of_text && std::fgets(line, sizeof line, f) != nullptr) {
    // A Ctrl-Z ends the text, as DOS text mode reads it: what comes before it on its line
    // still counts.
    for (char* z = line; *z != '\0'; z++) {
      if (*z == '\x1A') {
        *z = '\0';
        end_of_text = true;
        break;
      }
    }
    const char* c = line;
    while (*c == ' ' || *c == '\t') c++;
    if (*c == '\0' || *c == '#' || *c == '\n' || *c == '\r') continue;
    int number = 0;
    int digits = 0;
    for (; *c != '\0' && *c != '#'; c++) {
      if (*c < '0' || *c > '9') continue;
      number = number * 10 + (*c - '0');
      digits++;
      if (number > 999) break;
    }
    if (digits > 0 && number < limit && number < 100) {
      if (playlist_count == PLAYLIST_MAX) break;  // the 257th valid line ends the load
      playlist[playlist_count++] = static_cast<uint8_t>(number);
    } else {
      ignored_lines++;
    }
  }
  std::fclose(f);
  return playlist_count;
}

int playlist_ignored_lines() { return ignored_lines; }

int playlist_entry(int position) {
  if (position < 0 || position >= playlist_count) return 0;
  return playlist[position];
}

void playlist_set_present(int present) { playlist_present = present; }

int scene_table_size() { return SCENE_COUNT; }

int sequence_length() { return playlist_present ? playlist_count : DEFAULT_ORDER_LENGTH; }

int default_order_entry(int position) {
  if (position < 0 || position >= DEFAULT_ORDER_LENGTH) return 0;
  return default_order[position];
}

void sequence_goto(int position) {
  requested = -1;
  sequence_position = position;
  scene_begin(playlist_present ? playlist_entry(position) : default_order_entry(position));
}

void scene_begin(int scene) {
  current_scene = static_cast<int8_t>(scene);
  scene_start_tick = clock_now();
}

void scene_step() {
  if (current_scene < 0 || current_scene >= SCENE_COUNT || table == nullptr) return;
  const SceneEntry entry = table[current_scene];
  if (entry != nullptr) entry();
}

void scene_finished() {
  if (requested >= 0) {
    const int position = requested;
    requested = -1;
    sequence_goto(position);
    return;
  }
  if (completion != nullptr) completion(current_scene);
}

int sequence_neighbour(int from, int direction) {
  const int length = sequence_length();
  if (length <= 0) return 0;
  const int step = direction < 0 ? length - 1 : 1;
  const int start = from >= 0 && from < length ? from : 0;
  int p = start;
  for (int i = 0; i < length; i++) {
    p = (p + step) % length;
    const int scene = playlist_present ? playlist_entry(p) : default_order_entry(p);
    if (scene != 0) return p;
  }
  // Nothing but pauses: the plain neighbour.
  return (start + step) % length;
}

void sequence_request(int position) {
  requested = position >= 0 && position < sequence_length() ? position : -1;
}

int sequence_requested() { return requested; }

void sequencer_set_completion(SceneFinishedRoutine routine) { completion = routine; }
