// The recording's progress on a terminal: one line on standard error that rewrites itself.
#pragma once

#include <cstdint>

// Installs the progress hook of the program when standard error is a terminal; otherwise
// nothing is ever printed. Called by the platform's main before program_main.
void host_progress_install();

// The line for frames recorded in seconds of wall time, with the limit (0: none), as printed
// (without its leading carriage return). Exposed for tests.
void host_progress_line(uint32_t frames, uint32_t limit_frames, double seconds, char* out,
                        int size);
