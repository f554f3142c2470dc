// Reading the Multiboot information block.
#include "platform/pc/boot.h"

#include <cstring>
#include <string>
#include <vector>

#include "audio/file_name.h"

// Takes what the boot loader left in memory, copies it into lasting tables and answers lookups on
// them. boot_read fills boot_info: it cuts the command line into words, gathers the modules and
// keeps the usable memory ranges. boot_sort_words then divides those words between arguments and
// variables in command_line, where boot_variable searches; boot_module searches the module table.
// The word pointers lead into boot_info.command_line, so that buffer must stay as it is once the
// words are sorted.
BootInfo boot_info;
CommandLine command_line;

namespace {

// The fields of the Multiboot information block that we read.
struct MultibootInfo {
  uint32_t flags;        // bit 2: cmdline; bit 3: modules; bit 6: memory map
  uint32_t mem_lower, mem_upper;
  uint32_t boot_device;
  uint32_t cmdline;
  uint32_t mods_count, mods_addr;
  uint32_t syms[4];
  uint32_t mmap_length, mmap_addr;
};

struct MultibootModule {
  uint32_t mod_start, mod_end, string, reserved;
};

// Memory map entries are preceded by their own size, which excludes the size field.
struct __attribute__((packed)) MultibootRange {
  uint32_t size;
  uint64_t base, length;
  uint32_t type;  // 1 = usable RAM
};

constexpr uint32_t HAS_CMDLINE = 1u << 2;
constexpr uint32_t HAS_MODULES = 1u << 3;
constexpr uint32_t HAS_MMAP = 1u << 6;

// An address of 0 gives an empty string. strncpy adds no terminator when the source fills the
// space, so the last byte is set by hand; size must be at least 1.
void copy_string(char* to, size_t size, uint32_t from) {
  to[0] = '\0';
  if (from == 0) return;
  std::strncpy(to, reinterpret_cast<const char*>(from), size - 1);
  to[size - 1] = '\0';
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_path(const char* a, const char* b) {
  while (*a == '/' || *a == '\\') a++;
  while (*b == '/' || *b == '\\') b++;
  std::vector<std::string> pa, pb;
  if (!file_name_split(a, &pa) || !file_name_split(b, &pb)) return false;
  if (pa.size() != pb.size()) return false;
  for (size_t i = 0; i < pa.size(); i++) {
    if (!file_name_same(pa[i], pb[i])) return false;
  }
  return true;
}

}  // namespace

void boot_sort_words() {
  CommandLine& c = command_line;
  c.variable_count = 0;
  // QEMU starts the line with the kernel's file name, GRUB 2 with the first word after it, so
  // no word is taken for the program's name: a file name there is an argument that is no
  // option, which the show ignores.
  c.argc = 0;
  c.argv[c.argc++] = "demo-pc";
  for (int i = 0; i < boot_info.word_count; i++) {
    char* w = boot_info.words[i];
    if (boot_is_variable(w)) {
      // strchr cannot return null here, since boot_is_variable accepts only words with an "=". The
      // commas are replaced in the word itself, inside boot_info's buffer.
      for (char* v = std::strchr(w, '=') + 1; *v != '\0'; v++) {
        if (*v == ',') *v = ' ';
      }
      c.variables[c.variable_count++] = w;
    } else {
      c.argv[c.argc++] = w;
    }
  }
  // Even if all 64 words are arguments, the program's name and this closing null bring the count
  // to 66, the size of argv.
  c.argv[c.argc] = nullptr;
}

const char* boot_variable(const char* name) {
  const size_t n = std::strlen(name);
  for (int i = 0; i < command_line.variable_count; i++) {
    const char* v = command_line.variables[i];
    size_t k = 0;
    while (k < n && v[k] != '\0' && v[k] != '=' && upper(v[k]) == upper(name[k])) k++;
    // The "=" must follow directly, so "BLAST" does not find "BLASTER=A220". Of several words with
    // the same name, the first wins.
    if (k == n && v[n] == '=') return v + n + 1;
  }
  return nullptr;
}

const BootModule* boot_module(const char* name) {
  if (name == nullptr) return nullptr;
  for (int i = 0; i < boot_info.module_count; i++) {
    if (same_path(name, boot_info.modules[i].name)) return &boot_info.modules[i];
  }
  return nullptr;
}

int boot_split_words(char* text, char** words, int max) {
  int count = 0;
  char* in = text;
  while (*in != '\0') {
    while (*in == ' ' || *in == '\t') in++;
    if (*in == '\0') break;
    char* out = in;
    if (count < max) words[count++] = out;
    bool quoted = false;
    while (*in != '\0' && (quoted || (*in != ' ' && *in != '\t'))) {
      if (*in == '\\' && in[1] == '"') {
        *out++ = '"';
        in += 2;
      } else if (*in == '"') {
        quoted = !quoted;
        in++;
      } else {
        *out++ = *in++;
      }
    }
    // In a word without quotes, out has kept up with in, and the terminator lands on the very
    // separator that in points at. So the end is tested and in moved on first; otherwise "a b"
    // would stop after "a".
    const bool more = *in != '\0';
    if (more) in++;
    *out = '\0';
  }
  return count;
}

int boot_is_variable(const char* word) {
  const auto letter = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  };
  if (!letter(word[0])) return 0;
  for (const char* c = word + 1; *c != '\0'; c++) {
    if (*c == '=') return 1;
    if (!letter(*c) && !(*c >= '0' && *c <= '9')) return 0;
  }
  return 0;
}

int boot_read(uint32_t magic, uint32_t info_address) {
  if (magic != MULTIBOOT_BOOTED) return 0;
  const MultibootInfo* info = reinterpret_cast<const MultibootInfo*>(info_address);
  BootInfo& b = boot_info;
  std::memset(&b, 0, sizeof b);
  if (info->flags & HAS_CMDLINE) copy_string(b.command_line, sizeof b.command_line, info->cmdline);
  b.word_count = boot_split_words(b.command_line, b.words, BOOT_MAX_WORDS);

  if (info->flags & HAS_MODULES) {
    const MultibootModule* m = reinterpret_cast<const MultibootModule*>(info->mods_addr);
    for (uint32_t i = 0; i < info->mods_count && b.module_count < BOOT_MAX_MODULES; i++) {
      BootModule& to = b.modules[b.module_count++];
      to.start = m[i].mod_start;
      to.end = m[i].mod_end;
      char text[256];
      copy_string(text, sizeof text, m[i].string);
      char* words[16];
      const int n = boot_split_words(text, words, 16);
      if (n > 0) {
        std::strncpy(to.name, words[n - 1], sizeof to.name - 1);
        to.name[sizeof to.name - 1] = '\0';
      }
    }
  }

  // Without a map the result is 0, though the command line and modules are already stored.
  if (!(info->flags & HAS_MMAP)) return 0;
  uint32_t at = info->mmap_addr;
  const uint32_t end = info->mmap_addr + info->mmap_length;
  while (at < end && b.range_count < BOOT_MAX_RANGES) {
    const MultibootRange* r = reinterpret_cast<const MultibootRange*>(at);
    // size leaves out its own 4 bytes: a size of 20 puts the next entry 24 bytes on. Advancing
    // before the test lets continue skip an entry without meeting it again.
    at += r->size + 4;
    if (r->type != 1 || r->base >= 0x100000000ull) continue;
    uint64_t top = r->base + r->length;
    // An end of exactly 4 GB, 0x100000000, would become 0 in 32 bits; the cap puts it 4 KB lower.
    if (top > 0xFFFFF000ull) top = 0xFFFFF000ull;
    b.ranges[b.range_count++] = {static_cast<uint32_t>(r->base), static_cast<uint32_t>(top)};
  }
  return b.range_count > 0;
}
