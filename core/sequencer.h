// The playlist file and the scene sequencer.
//
// The sequencer walks the built-in default_order, or the playlist when one was loaded, and
// keeps one scene current. The main loop calls scene_step once per pass; a scene whose time is
// up calls scene_finished, which runs the completion routine (the main program's policy).
#pragma once

#include <cstdint>

constexpr int SCENE_COUNT = 20;
constexpr int PLAYLIST_MAX = 256;
constexpr int DEFAULT_ORDER_LENGTH = 24;

using SceneEntry = void (*)();
using SceneFinishedRoutine = void (*)(int scene);

// The 20 scene entry routines, index 0..19. The program installs scene_table
// (scenes/scene_table.h), where every entry is a scene; tests install tables of their own, whose
// empty entries (null) do nothing when stepped.
void sequencer_set_table(const SceneEntry* table);

// Reads the playlist file; returns the number of entries stored (0 when it cannot be opened).
// limit is the number of scenes; numbers at or above it are ignored lines. A line is judged on
// its first 127 characters: a longer one is a comment when it starts as one, else one ignored
// line.
int playlist_load(const char* file_name, int limit);
// The same from a list given as text ("1,5,9"): each item between commas is read as a line.
int playlist_load_list(const char* list, int limit);
// 1 when text is such a list: decimal digits and commas only, with at least one digit.
int playlist_is_list(const char* text);
// Lines rejected by the last load.
int playlist_ignored_lines();
// 1 when the last playlist_load could not open its file.
int playlist_file_missing();
// 1 when the last load stopped at a valid entry past PLAYLIST_MAX, leaving the rest unread.
int playlist_cut();
// The stored scene number at position, 0 outside 0..count-1.
int playlist_entry(int position);
// Tells the sequencer whether the playlist or the built-in order is played.
void playlist_set_present(int present);

int scene_table_size();
// The playlist's count when a playlist is present, else 24.
int sequence_length();
// The scene number at a position of default_order, 0 outside it.
int default_order_entry(int position);
// Makes the scene at position current (scene_begin).
void sequence_goto(int position);
// current_scene = scene, scene_start_tick = clock_now.
void scene_begin(int scene);
// Runs the current scene's entry once.
void scene_step();
// Called by a scene whose time is up: runs the completion routine with current_scene (or,
// after sequence_request, makes the requested position current instead). When it returns the
// next scene is already current.
void scene_finished();

// The live show's Right and Left keys. The position next to from in the sequence (direction 1:
// after it, -1: before it), going round from the end to the start and back, as live play does,
// and passing over the one-second pauses (scene 0) unless the sequence holds nothing else.
int sequence_neighbour(int from, int direction);
// Asks the current scene to end at its next step, before its time is up, and the sequence to
// go on at position; the scene tears itself down and calls scene_finished as usual.
void sequence_request(int position);
// The requested position, -1 when there is none pending.
int sequence_requested();
// 1 while a request waits: the scenes' entries end the current scene when they see it.
inline int scene_end_requested() { return sequence_requested() >= 0; }
void sequencer_set_completion(SceneFinishedRoutine routine);

extern int sequence_position;
extern int8_t current_scene;
// clock_now when the current scene was made current; a scene may overwrite it.
extern uint32_t scene_start_tick;
