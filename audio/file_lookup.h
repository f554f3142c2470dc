// Finding the files that the program names the DOS way ("audios\M02.WAV") on the host.
#pragma once

#include <string>

// Turns each backslash into the host's separator and matches every path component without
// regard to ASCII letter case, below the working directory first, then below the directory of
// the executable. A name that is absolute, empty, or has a ".." component is not looked up.
// Returns 1 and the host path, or 0. Allocates (set-up time only).
int file_lookup(const char* name, std::string* host_path);

// The same below one root directory only.
int file_lookup_below(const char* root, const char* name, std::string* host_path);
