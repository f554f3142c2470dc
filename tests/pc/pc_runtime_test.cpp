// The PC kernel's runtime rules on the host: the boot command line cut into words, arguments
// and variables; boot modules found by name; where the low region and the heap go; the heap.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/pc/boot.h"
#include "platform/pc/files.h"
#include "platform/pc/memory.h"

namespace {

std::vector<std::string> split(const std::string& line) {
  std::vector<char> text(line.begin(), line.end());
  text.push_back('\0');
  char* words[16];
  const int n = boot_split_words(text.data(), words, 16);
  return std::vector<std::string>(words, words + n);
}

TEST(BootWords, SpacesQuotesAndEscapedQuotes) {
  struct Case {
    const char* line;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"demo-pc.elf /REC out.avi", {"demo-pc.elf", "/REC", "out.avi"}},
      {"  a\t b  ", {"a", "b"}},
      // QEMU's -append hands quotes over as written.
      {"k BLASTER=\"A220 I5 D1 H5 T6\" /FAST", {"k", "BLASTER=A220 I5 D1 H5 T6", "/FAST"}},
      // GRUB quotes a word that holds spaces, and escapes the quotes inside one.
      {"k \"BLASTER=A220 I5\"", {"k", "BLASTER=A220 I5"}},
      {"k say=\\\"x\\\"", {"k", "say=\"x\""}},
      // A backslash before anything else is part of the word (file names).
      {"k /PLAY dir\\list.txt", {"k", "/PLAY", "dir\\list.txt"}},
      {"k /PLAY dir\\\\list.txt", {"k", "/PLAY", "dir\\\\list.txt"}},
      // An unterminated quote runs to the end of the line.
      {"k \"a b", {"k", "a b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(split(c.line), c.words) << c.line;
}

TEST(BootWords, WhatCountsAsAVariable) {
  struct Case {
    const char* word;
    int variable;
  };
  const Case cases[] = {{"BLASTER=A220", 1}, {"_a1=", 1},   {"onexit=qemu", 1}, {"/REC", 0},
                        {"1A=x", 0},         {"A", 0},      {"A-B=c", 0},       {"=x", 0},
                        {"out.avi", 0},      {"A.B=c", 0}};
  for (const Case& c : cases) EXPECT_EQ(boot_is_variable(c.word), c.variable) << c.word;
}

void use_command_line(const char* line) {
  std::memset(&boot_info, 0, sizeof boot_info);
  std::strncpy(boot_info.command_line, line, sizeof boot_info.command_line - 1);
  boot_info.word_count = boot_split_words(boot_info.command_line, boot_info.words, BOOT_MAX_WORDS);
  boot_sort_words();
}

TEST(BootWords, VariablesLeaveTheShowItsArguments) {
  use_command_line("/boot/demo-pc.elf /REC BLASTER=A220,I5,D1,H5,T6 OUT.AVI onexit=QEMU /FAST");
  const std::vector<std::string> argv(command_line.argv, command_line.argv + command_line.argc);
  // /REC still takes OUT.AVI as its file.
  EXPECT_EQ(argv, (std::vector<std::string>{"demo-pc", "/boot/demo-pc.elf", "/REC", "OUT.AVI",
                                             "/FAST"}));
  EXPECT_EQ(command_line.argv[command_line.argc], nullptr);
  struct Case {
    const char* name;
    const char* value;
  };
  const Case cases[] = {{"BLASTER", "A220 I5 D1 H5 T6"}, {"blaster", "A220 I5 D1 H5 T6"},
                        {"ONEXIT", "QEMU"}, {"BLAST", nullptr}, {"BLASTERX", nullptr},
                        {"FAST", nullptr}};
  for (const Case& c : cases) {
    const char* v = boot_variable(c.name);
    if (c.value == nullptr) {
      EXPECT_EQ(v, nullptr) << c.name;
    } else {
      ASSERT_NE(v, nullptr) << c.name;
      EXPECT_STREQ(v, c.value) << c.name;
    }
  }
  // GRUB 2 hands over the words after the kernel's name: the first one is read like the rest.
  use_command_line("BLASTER=A220,I5,D1 /PLAY DEMO.TXT");
  EXPECT_EQ(std::vector<std::string>(command_line.argv, command_line.argv + command_line.argc),
            (std::vector<std::string>{"demo-pc", "/PLAY", "DEMO.TXT"}));
  EXPECT_STREQ(boot_variable("BLASTER"), "A220 I5 D1");
  // An empty line still has the program's name.
  use_command_line("");
  EXPECT_EQ(command_line.argc, 1);
}

TEST(BootModules, FoundByNameWhateverTheSeparatorsAndCase) {
  std::memset(&boot_info, 0, sizeof boot_info);
  const char* names[] = {"audios/M01.WAV", "/DEMO.TXT", "dir\\\\list.txt"};
  for (const char* n : names) {
    BootModule& m = boot_info.modules[boot_info.module_count++];
    std::strcpy(m.name, n);
  }
  struct Case {
    const char* name;
    int module;  // -1: none
  };
  const Case cases[] = {
      {"audios\\M01.WAV", 0}, {"AUDIOS/m01.wav", 0}, {"audios\\\\M01.WAV", 0},
      {"/audios/M01.WAV", 0}, {"demo.txt", 1},       {"\\DEMO.TXT", 1},
      {"dir\\list.txt", 2},   {"DIR/LIST.TXT", 2},   {"M01.WAV", -1},
      {"audios\\M01.WAV\\x", -1}, {"..\\DEMO.TXT", -1}, {"", -1},
  };
  for (const Case& c : cases) {
    const BootModule* m = boot_module(c.name);
    EXPECT_EQ(m == nullptr ? -1 : static_cast<int>(m - boot_info.modules), c.module) << c.name;
  }
  EXPECT_EQ(boot_module(nullptr), nullptr);
}

// The loader's memory map read from a Multiboot block (below 4 GB, where the loader puts it):
// only usable RAM (type 1) below 4 GB is kept, so the reserved, ACPI and NVS ranges never
// become the heap, however large.
TEST(BootMemoryMap, OnlyUsableRangesBelow4GbAreKept) {
#ifdef MAP_32BIT
  constexpr uint32_t MB = 0x100000;
  void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT,
                    -1, 0);
  if (page == MAP_FAILED) GTEST_SKIP() << "no memory below 4 GB to map";
  uint8_t* block = static_cast<uint8_t*>(page);
  const uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block));
  auto put32 = [&](uint32_t at, uint32_t v) { std::memcpy(block + at, &v, 4); };
  auto put64 = [&](uint32_t at, uint64_t v) { std::memcpy(block + at, &v, 8); };
  struct Entry {
    uint64_t base, length;
    uint32_t type;
  };
  const Entry map[] = {
      {0, 0x9FC00, 1},           {0x9FC00, 0x400, 2},      {0xF0000, 0x10000, 2},
      {MB, 31 * MB, 1},          {32 * MB, 480 * MB, 2},   {512 * MB, MB, 3},
      {513 * MB, MB, 4},         {0xFFFC0000u, 0x40000, 2}, {0x100000000ull, 1024 * MB, 1},
  };
  uint32_t at = 64;  // the entries after the information block's fields
  for (const Entry& e : map) {
    put32(at, 20);  // the entry's size, without its own field
    put64(at + 4, e.base);
    put64(at + 12, e.length);
    put32(at + 20, e.type);
    at += 24;
  }
  put32(0, 1u << 6);  // flags: a memory map only
  put32(44, at - 64);
  put32(48, address + 64);
  ASSERT_EQ(boot_read(MULTIBOOT_BOOTED, address), 1);
  munmap(page, 4096);
  const MemoryPlan p = memory_plan(boot_info, MB, 3 * MB);
  EXPECT_GE(p.heap_base, 3 * MB);
  EXPECT_LE(p.heap_base + p.heap_bytes, 32 * MB) << "the heap reaches past usable RAM";
  EXPECT_GE(p.heap_bytes, 4 * MB);
  ASSERT_EQ(boot_info.range_count, 2);
  EXPECT_EQ(boot_info.ranges[0].start, 0u);
  EXPECT_EQ(boot_info.ranges[0].end, 0x9FC00u);
  EXPECT_EQ(boot_info.ranges[1].start, MB);
  EXPECT_EQ(boot_info.ranges[1].end, 32 * MB);
#else
  GTEST_SKIP() << "no MAP_32BIT on this host";
#endif
}

// ---- memory ----

struct Plan {
  const char* what;
  std::vector<MemoryRange> ranges;
  std::vector<MemoryRange> modules;
  MemoryPlan expected;
};

TEST(MemoryPlan, ClearOfTheImageTheModulesAndEachOther) {
  constexpr uint32_t MB = 0x100000;
  const Plan cases[] = {
      {"the usual PC: 639 KB, then 127 MB from 1 MB",
       {{0, 0x9FC00}, {MB, 128 * MB}},
       {{3 * MB, 4 * MB + 10}},
       {{0x10000, 0x9F000 - 0x10000}, 4 * MB + 4096, 124 * MB - 4096}},
      {"a module in conventional memory",
       {{0, 0x9FC00}, {MB, 64 * MB}},
       {{0x20000, 0x30000}},
       {{0x30000, 0x9F000 - 0x30000}, 3 * MB, 61 * MB}},
      {"conventional memory too small: 256 KB above the image",
       {{0, 0x20000}, {MB, 64 * MB}},
       {},
       {{3 * MB, 0x40000}, 3 * MB + 0x40000, 61 * MB - 0x40000}},
      {"modules around the middle: the larger side",
       {{0, 0x9FC00}, {MB, 64 * MB}},
       {{20 * MB, 21 * MB}},
       {{0x10000, 0x9F000 - 0x10000}, 21 * MB, 43 * MB}},
      {"no room for a heap",
       {{0, 0x9FC00}, {MB, 6 * MB}},
       {{4 * MB, 6 * MB}},
       {{0x10000, 0x8F000}, 0, 0}},
  };
  for (const Plan& c : cases) {
    SCOPED_TRACE(c.what);
    BootInfo boot;
    std::memset(&boot, 0, sizeof boot);
    for (const MemoryRange& r : c.ranges) boot.ranges[boot.range_count++] = r;
    for (const MemoryRange& m : c.modules) {
      boot.modules[boot.module_count].start = m.start;
      boot.modules[boot.module_count++].end = m.end;
    }
    const MemoryPlan p = memory_plan(boot, MB, 3 * MB);  // the image: 1 MB to 3 MB
    EXPECT_EQ(p.low.base, c.expected.low.base);
    EXPECT_EQ(p.low.bytes, c.expected.low.bytes);
    EXPECT_EQ(p.heap_base, c.expected.heap_base);
    EXPECT_EQ(p.heap_bytes, c.expected.heap_bytes);
    EXPECT_EQ(p.low.base % 4096, 0u);
    EXPECT_GE(p.low.bytes, 128u * 1024);
    EXPECT_LE(p.low.base + p.low.bytes, 16 * MB);
  }
}

struct Heap : ::testing::Test {
  std::vector<uint64_t> arena = std::vector<uint64_t>(1 << 17);  // 1 MB, 16-byte aligned
  void SetUp() override { heap_init(arena.data(), arena.size() * 8); }
};

TEST_F(Heap, BlocksAreAlignedDisjointAndReturnWhole) {
  const size_t whole = heap_largest_free();
  std::vector<uint8_t*> blocks;
  const size_t sizes[] = {0, 1, 15, 16, 17, 1000, 4096, 65536, 3};
  for (const size_t n : sizes) {
    uint8_t* p = static_cast<uint8_t*>(heap_allocate(n));
    ASSERT_NE(p, nullptr) << n;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    std::memset(p, static_cast<int>(blocks.size() + 1), n);
    blocks.push_back(p);
  }
  for (size_t i = 0; i < blocks.size(); i++) {
    for (size_t k = 0; k < sizes[i]; k++) ASSERT_EQ(blocks[i][k], i + 1) << i;
  }
  // Freed in any order, the neighbours merge back into one block.
  for (size_t i = 0; i < blocks.size(); i += 2) heap_free(blocks[i]);
  for (size_t i = 1; i < blocks.size(); i += 2) heap_free(blocks[i]);
  EXPECT_EQ(heap_largest_free(), whole);
  EXPECT_EQ(heap_allocate(whole + 1), nullptr);
  EXPECT_NE(heap_allocate(whole), nullptr);
}

TEST_F(Heap, ResizeGrowsInPlaceMovesWhenBlockedAndFailsCleanly) {
  uint8_t* a = static_cast<uint8_t*>(heap_allocate(100));
  std::memset(a, 7, 100);
  // Nothing after it: it grows where it is.
  EXPECT_EQ(heap_resize(a, 5000), a);
  uint8_t* b = static_cast<uint8_t*>(heap_allocate(100));
  // Blocked by b: it moves, keeping its bytes.
  uint8_t* moved = static_cast<uint8_t*>(heap_resize(a, 20000));
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, a);
  for (int i = 0; i < 100; i++) ASSERT_EQ(moved[i], 7);
  // Too large: null, and the block stays as it was.
  EXPECT_EQ(heap_resize(moved, 2u << 20), nullptr);
  for (int i = 0; i < 100; i++) ASSERT_EQ(moved[i], 7);
  // Shrinking keeps the block.
  EXPECT_EQ(heap_resize(moved, 10), moved);
  EXPECT_NE(heap_resize(nullptr, 10), nullptr);
  heap_free(b);
  heap_free(nullptr);
}

// The recording's RAM file on a 16 MB heap, written as the recorder writes (blocks, and its
// header patched at the end), while the show loads and frees a track now and then: the file
// never moves, fills nearly all the free memory, the show's allocations never fail, and every
// byte reads back.
TEST(RamFile, GrowsInPlaceOverNearlyAllFreeMemoryAndGivesWayToTheShow) {
  constexpr size_t MB = 1 << 20;
  std::vector<uint64_t> arena(16 * MB / 8);
  heap_init(arena.data(), arena.size() * 8);
  void* kept = heap_allocate(MB);  // what the show holds for good before the recording
  ASSERT_NE(kept, nullptr);
  const size_t free_at_start = heap_largest_free();
  KernelFile* f = kfile_open("OUT.AVI", "wb");
  ASSERT_NE(f, nullptr);
  std::vector<uint8_t> block(60000);
  uint32_t written = 0;
  uintptr_t address = 0;
  int tracks = 0;
  for (int i = 0;; i++) {
    for (size_t k = 0; k < block.size(); k++) block[k] = static_cast<uint8_t>((written + k) * 7 >> 3);
    const size_t n = kfile_write(f, block.data(), block.size());
    if (n == 0) break;
    ASSERT_EQ(n, block.size());
    written += static_cast<uint32_t>(n);
    if (address == 0) address = files_ram_file().address;
    ASSERT_EQ(files_ram_file().address, address) << "moved at " << written;
    if (i % 20 == 10) {  // a scene loads its track and frees it at its end
      void* track = heap_allocate(1200000);
      ASSERT_NE(track, nullptr) << "at " << written;
      std::memset(track, 0xEE, 1200000);
      heap_free(track);
      tracks++;
    }
  }
  EXPECT_GT(tracks, 5);
  // The header, patched at the end.
  ASSERT_EQ(kfile_seek(f, 4, 0), 0);
  const uint8_t header[4] = {1, 2, 3, 4};
  ASSERT_EQ(kfile_write(f, header, 4), 4u);
  ASSERT_EQ(kfile_close(f), 0);
  const RamFile r = files_ram_file();
  EXPECT_EQ(r.address, address);
  EXPECT_EQ(r.bytes, written);
  // All of the free memory but the show's reserve of 2 MB, within a block.
  EXPECT_GE(written + 2 * MB + block.size(), free_at_start);
  const uint8_t* data = reinterpret_cast<const uint8_t*>(r.address);
  for (uint32_t k = 0; k < written; k++) {
    const uint8_t expect = k >= 4 && k < 8 ? header[k - 4] : static_cast<uint8_t>(k * 7 >> 3);
    ASSERT_EQ(data[k], expect) << k;
  }
  // Full, the show can still have its track.
  void* track = heap_allocate(1200000);
  EXPECT_NE(track, nullptr);
  heap_free(track);
  // A new recording in the same place; a need larger than the reserve is met by the file's
  // unused end, and the file keeps what it had written.
  f = kfile_open("B.AVI", "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(kfile_write(f, block.data(), block.size()), block.size());
  void* big = heap_allocate(6 * MB);
  ASSERT_NE(big, nullptr);
  std::memset(big, 0xCC, 6 * MB);
  ASSERT_EQ(kfile_write(f, block.data(), block.size()), block.size());
  EXPECT_EQ(files_ram_file().address, address);
  EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(address), block.data(), block.size()), 0);
  kfile_close(f);
  heap_free(big);
  heap_free(kept);
  heap_set_reclaim(nullptr);
}

}  // namespace
