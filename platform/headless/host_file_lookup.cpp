// File names as the program writes them ("audios\M02.WAV") found on a host whose file system
// uses "/" and tells letter case apart. The rules of a name (audio/file_name.h) are the
// portable half; this is the file system half.
#include "audio/file_lookup.h"

#include "audio/file_name.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The entry of dir whose name matches part: the exact spelling when it exists, else the
// first entry equal to it without regard to case.
bool find_entry(const fs::path& dir, const std::string& part, fs::path* found) {
  std::error_code ec;
  if (fs::exists(dir / part, ec)) {
    *found = dir / part;
    return true;
  }
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (file_name_same(it->path().filename().string(), part)) {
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
    // Only a regular file counts (a symbolic link to one too): a directory, a FIFO or a
    // device is taken as missing, and the next root is searched.
    if (last && !fs::is_regular_file(next, ec)) return false;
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
  if (root == nullptr || !file_name_split(name, &parts)) return 0;
  return lookup(fs::path(root), parts, host_path) ? 1 : 0;
}

int file_lookup(const char* name, std::string* host_path) {
  std::vector<std::string> parts;
  if (!file_name_split(name, &parts)) return 0;
  if (lookup(fs::path("."), parts, host_path)) return 1;
  const fs::path exe_dir = executable_dir();
  if (exe_dir.empty()) return 0;
  if (lookup(exe_dir, parts, host_path)) return 1;
#ifdef DEMO_DATA_FROM_BIN
  // Installed, the tracks sit in the share folder, named relative to the program's own
  // folder so that a moved prefix still works.
  if (lookup(exe_dir / DEMO_DATA_FROM_BIN, parts, host_path)) return 1;
#endif
  return 0;
}
