/*
 * Splits a file name into components and compares components by ASCII case, without touching the
 * file system.
 */
#include "audio/file_name.h"

namespace {

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool file_name_same(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

bool file_name_split(const char* name, std::vector<std::string>* parts) {
  if (name == nullptr || name[0] == '\0' || name[0] == '\\' || name[0] == '/') return false;
  std::string part;
  for (const char* c = name;; c++) {
    // The terminator also ends a component, so the last one is pushed before the loop stops.
    if (*c == '\\' || *c == '/' || *c == '\0') {
      // "a\..\b" is refused too, with "a" left in parts.
      if (part == "..") return false;
      if (!part.empty() && part != ".") parts->push_back(part);
      part.clear();
      if (*c == '\0') break;
    } else {
      part += *c;
    }
  }
  return !parts->empty();
}
