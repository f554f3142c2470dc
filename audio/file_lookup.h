// Finding the files that the program names the DOS way ("audios\M02.WAV"). The platform
// provides it: on a host platform/headless/host_file_lookup.cpp searches the file system; the
// PC kernel finds its boot modules by name. The rules of a name are audio/file_name.h.
#pragma once

#include <string>

// Turns each backslash into the host's separator and matches every path component without
// regard to ASCII letter case, below the working directory first, then below the directory of
// the executable, then (host builds) below the installed share folder, which the build names
// relative to the executable's directory. A name that is absolute, empty, or has a ".."
// component is not looked up. Only a regular file is found: anything else of that name
// (a directory, a FIFO, a device) is passed over as if it were missing.
// Returns 1 and the host path, or 0. Allocates (set-up time only).
int file_lookup(const char* name, std::string* host_path);

// The same below one root directory only (hosts).
int file_lookup_below(const char* root, const char* name, std::string* host_path);
