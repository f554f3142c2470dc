// What the boot loader handed over (Multiboot version 1), copied into the kernel at entry so
// that no later allocation can overwrite it: the command line, the modules and the memory map.
#pragma once

#include <cstdint>

constexpr uint32_t MULTIBOOT_BOOTED = 0x2BADB002;  // EAX at entry

struct BootModule {
  uint32_t start;   // physical address of the first byte
  uint32_t end;     // one past the last byte
  char name[128];   // the last word of the module's string ("audios/M01.WAV")
};

struct MemoryRange {
  uint32_t start;
  uint32_t end;  // one past; only usable RAM below 4 GB is kept
};

constexpr int BOOT_MAX_MODULES = 32;
constexpr int BOOT_MAX_RANGES = 32;
constexpr int BOOT_MAX_WORDS = 64;

struct BootInfo {
  char command_line[1024];
  // The command line cut into words (double quotes group, and are removed); word 0 is the
  // kernel's own name.
  int word_count;
  char* words[BOOT_MAX_WORDS];
  int module_count;
  BootModule modules[BOOT_MAX_MODULES];
  int range_count;
  MemoryRange ranges[BOOT_MAX_RANGES];
};

extern BootInfo boot_info;

// Copies the loader's information block. Returns 0 when it is unusable (no memory map).
int boot_read(uint32_t magic, uint32_t info_address);

// Cuts text into words in place: spaces separate words outside double quotes; the quotes are
// removed, and a backslash before a quote makes it a plain character (GRUB writes them so).
// Returns the number of words stored, at most max.
int boot_split_words(char* text, char** words, int max);

// NAME=value items of the command line stand for environment variables. Returns 1 for a word
// of that form (a letter or "_" first, then letters, digits and "_" up to "=").
int boot_is_variable(const char* word);

// The command line's words sorted out: the NAME=value words become the variables, with every
// comma of a value turned into a space (BLASTER=A220,I5,D1,H5,T6 needs no quotes); the others
// are the show's arguments, after the program's name "demo-pc" (whether the boot loader put
// the kernel's file name first or not: a file name is no option). Call once, after boot_read
// (or after filling the words by hand).
struct CommandLine {
  int argc;
  const char* argv[BOOT_MAX_WORDS + 2];
  int variable_count;
  const char* variables[BOOT_MAX_WORDS];
};
extern CommandLine command_line;
void boot_sort_words();
// The value of the variable NAME (compared without regard to ASCII case), or null.
const char* boot_variable(const char* name);

// The module named name: letter case does not count; "\", a doubled "\\" and "/" all
// separate components; leading separators are ignored on both sides. Null when none is.
const BootModule* boot_module(const char* name);
