// Opening the files the show reads (the playlist, the WAV files). The platform provides it:
// on a host platform/headless/host_file.cpp opens regular files only, so that a FIFO or a
// device named as the playlist or a WAV counts as missing instead of blocking the show or
// feeding it for ever; the PC kernel opens its boot modules.
#pragma once

#include <cstdio>

// As std::fopen for reading; null when the file cannot be opened or is refused.
std::FILE* file_open_read(const char* path, const char* mode);
