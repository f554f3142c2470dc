// Opening the files the show reads (the playlist, the WAV files): the host decides what may be
// opened. A desktop host opens regular files only, so that a FIFO or a device named as the
// playlist or a WAV counts as missing instead of blocking the show or feeding it for ever.
#pragma once

#include <cstdio>

using FileReaderOpen = std::FILE* (*)(const char* path, const char* mode);

// std::fopen with the installed rule; null when the file cannot be opened or is refused.
std::FILE* file_open_read(const char* path, const char* mode);
// Installs the host's opening routine; null puts plain std::fopen back.
void file_use_reader(FileReaderOpen open);
