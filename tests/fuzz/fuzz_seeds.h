// What every fuzz target shares: its seed inputs, written as files when the target is started
// with -write_seeds=DIR (fuzz_seeds.cpp), so that the corpus is built by the test and nothing
// generated is kept in the tree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using FuzzInput = std::vector<uint8_t>;

// Defined by each target: valid inputs and the edge cases of its reader's unit tests.
std::vector<FuzzInput> fuzz_seeds();

inline FuzzInput fuzz_text(const std::string& s) { return FuzzInput(s.begin(), s.end()); }
