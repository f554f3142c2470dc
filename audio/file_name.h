// The rules of the program's file names ("audios\M02.WAV"), shared by every back-end's lookup:
// "\" and "/" both separate components, letter case does not count.
#pragma once

#include <string>
#include <vector>

// The components of name, without empty and "." ones. Returns false, and looks no further,
// when the name must not be looked up: empty, absolute (a leading separator), or with a ".."
// component that could climb out of the root. Allocates (set-up time only).
bool file_name_split(const char* name, std::vector<std::string>* parts);

// Two components are the same name when they differ only in the case of ASCII letters.
bool file_name_same(const std::string& a, const std::string& b);
