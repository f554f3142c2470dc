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
int file_missing = 0;
int cut = 0;
int playlist_present = 0;
int requested = -1;

// What is judged of a line. A longer one is not read in pieces: the tail of a long comment is
// no line of its own, and a long line of anything else is one ignored line, not thousands.
constexpr int LINE_CHARACTERS = 127;

// One line at a time, character by character, however long.
struct LineReader {
  char text[LINE_CHARACTERS + 2];  // the judged characters, a final carriage return, the 0
  int length = 0;
  bool overlong = false;
  int first = -1;  // the first character that is not a space or a tab; -1 while none came

  void put(char c) {
    if (first < 0 && c != ' ' && c != '\t') first = static_cast<unsigned char>(c);
    if (length < LINE_CHARACTERS + 1) {
      text[length++] = c;
    } else {
      overlong = true;
    }
  }

  // Judges the line gathered so far and starts the next. Returns false when the playlist is
  // full: the load ends there.
  bool end(int limit) {
    // The carriage return of a CR LF ending is no character of the line.
    if (length == LINE_CHARACTERS + 1 && text[LINE_CHARACTERS] != '\r') overlong = true;
    text[length] = '\0';
    const int f = first;
    const bool was_overlong = overlong;
    length = 0;
    overlong = false;
    first = -1;
    // Blank lines and comments, however long; a 0 byte ends what is seen of a line.
    if (f < 0 || f == '#' || f == '\r' || f == '\0') return true;
    if (was_overlong) {
      ignored_lines++;
      return true;
    }
    int number = 0;
    int digits = 0;
    for (const char* c = text; *c != '\0' && *c != '#'; c++) {
      if (*c < '0' || *c > '9') continue;
      number = number * 10 + (*c - '0');
      digits++;
      if (number > 999) break;
    }
    if (digits > 0 && number < limit && number < 100) {
      if (playlist_count == PLAYLIST_MAX) {  // the 257th valid line ends the load
        cut = 1;
        return false;
      }
      playlist[playlist_count++] = static_cast<uint8_t>(number);
    } else {
      ignored_lines++;
    }
    return true;
  }
};

void playlist_reset() {
  playlist_count = 0;
  ignored_lines = 0;
  file_missing = 0;
  cut = 0;
}

}  // namespace

void sequencer_set_table(const SceneEntry* t) { table = t; }

int playlist_load(const char* file_name, int limit) {
  playlist_reset();
  std::FILE* f = file_open_read(file_name, "r");
  if (f == nullptr) {
    file_missing = 1;
    return 0;
  }
  LineReader line;
  for (;;) {
    const int c = std::fgetc(f);
    // A Ctrl-Z ends the text, as DOS text mode reads it: what comes before it on its line
    // still counts.
    if (c == EOF || c == '\x1A') {
      line.end(limit);
      break;
    }
    if (c == '\n') {
      if (!line.end(limit)) break;
    } else {
      line.put(static_cast<char>(c));
    }
  }
  std::fclose(f);
  return playlist_count;
}

int playlist_load_list(const char* list, int limit) {
  playlist_reset();
  LineReader line;
  for (const char* c = list;; c++) {
    if (*c == ',' || *c == '\0') {
      if (!line.end(limit) || *c == '\0') break;
    } else {
      line.put(*c);
    }
  }
  return playlist_count;
}

int playlist_is_list(const char* text) {
  int digits = 0;
  for (const char* c = text; *c != '\0'; c++) {
    if (*c >= '0' && *c <= '9') {
      digits++;
    } else if (*c != ',') {
      return 0;
    }
  }
  return digits > 0;
}

int playlist_ignored_lines() { return ignored_lines; }

int playlist_file_missing() { return file_missing; }

int playlist_cut() { return cut; }

int playlist_entry(int position) {
  if (position < 0 || position >= playlist_count) return 0;
  return playlist[position];
}

void playlist_set_present(int present) { playlist_present = present; }

int scene_table_size() { return SCENE_COUNT; }

// A present but empty playlist has length 0, not the built-in 24.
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
