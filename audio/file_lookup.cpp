// File names as the program writes them ("audios\M02.WAV") found on a host whose file system
// uses "/" and tells letter case apart.
#include "audio/file_lookup.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// The components of the name, or false when the name must not be looked up: empty, absolute
// (a leading separator), or with a ".." that could climb out of the root.
bool split(const char* name, std::vector<std::string>* parts) {
  if (name == nullptr || name[0] == '\0' || name[0] == '\\' || name[0] == '/') return false;
  std::string part;
  for (const char* c = name;; c++) {
    if (*c == '\\' || *c == '/' || *c == '\0') {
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

// The entry of dir whose name matches part: the exact spelling when it exists, else the
// first entry equal to it without regard to case.
bool find_entry(const fs::path& dir, const std::string& part, fs::path* found) {
  std::error_code ec;
  if (fs::exists(dir / part, ec)) {
    *found = dir / part;
    return true;
  }
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (same_name(it->path().filename().string(), part)) {
      *found = it->path();
      return true;
    }
  }
  return false;
}

bool lookup(const fs::path& root, const std::vector<std::string>& parts, std::string* out) {
  fs::path at = root;
  for (size_t i = 0; i < parts.size(); i++) {
    fs::path next;
    if (!find_entry(at, parts[i], &next)) return false;
    std::error_code ec;
    const bool last = i + 1 == parts.size();
    if (!last && !fs::is_directory(next, ec)) return false;
    if (last && fs::is_directory(next, ec)) return false;
    at = next;
  }
  *out = at.string();
  return true;
}

fs::path executable_dir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fs::path();
  return exe.parent_path();
}

}  // namespace

int file_lookup_below(const char* root, const char* name, std::string* host_path) {
  std::vector<std::string> parts;
  if (root == nullptr || !split(name, &parts)) return 0;
  return lookup(fs::path(root), parts, host_path) ? 1 : 0;
}

int file_lookup(const char* name, std::string* host_path) {
  std::vector<std::string> parts;
  if (!split(name, &parts)) return 0;
  if (lookup(fs::path("."), parts, host_path)) return 1;
  const fs::path exe_dir = executable_dir();
  if (!exe_dir.empty() && lookup(exe_dir, parts, host_path)) return 1;
  return 0;
}
