// The host's opening of a file for reading: regular files only.
#pragma once

#include <cstdio>

// Opens path for reading as std::fopen would, but only when it is a regular file: a FIFO
// (whose open would wait for a writer), a device or a directory gives null. Never blocks.
std::FILE* host_open_regular(const char* path, const char* mode);
