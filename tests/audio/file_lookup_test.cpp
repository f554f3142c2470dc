// DOS-style names found on the host: separators, letter case, and names that must not leave
// the directories they are looked up in.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "audio/file_lookup.h"

namespace fs = std::filesystem;

namespace {

void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

// Each test has a tree of its own: CTest may run them at the same time in one directory.
class FileLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    root = std::string("lookup_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(root);
    touch(root / "Audios/Deep/M02.Wav");
    touch(root / "Audios/m03.wav");
    touch(root / "outside.wav");
    fs::create_directories(root / "Audios/Folder.wav");
    // Names that are not regular files: a FIFO, and links to a device and to a regular file.
    EXPECT_EQ(mkfifo((root / "Audios/Fifo.wav").c_str(), 0644), 0);
    fs::create_symlink("/dev/null", root / "Audios/Null.wav");
    fs::create_symlink("m03.wav", root / "Audios/Link.wav");
  }
  fs::path root;
};

TEST_F(FileLookup, NamesBelowARoot) {
  const struct {
    const char* name;
    const char* found;  // below the root, or null when not found
  } cases[] = {
      {"audios\\deep\\m02.wav", "Audios/Deep/M02.Wav"},
      {"AUDIOS\\DEEP\\M02.WAV", "Audios/Deep/M02.Wav"},
      {"Audios/Deep/M02.Wav", "Audios/Deep/M02.Wav"},
      {"audios\\M03.WAV", "Audios/m03.wav"},
      {".\\audios\\\\m03.wav", "Audios/m03.wav"},
      {"audios\\m04.wav", nullptr},
      {"audios\\deep", nullptr},         // a directory, not a file
      {"audios\\folder.wav", nullptr},
      {"audios\\fifo.wav", nullptr},     // only a regular file counts
      {"audios\\null.wav", nullptr},     // a device, through a link
      {"audios\\link.wav", "Audios/Link.wav"},  // a link to a regular file is one
      {"audios\\m03.wav\\x", nullptr},   // a file used as a directory
      {"audios\\..\\outside.wav", nullptr},
      {"..\\lookup_NamesBelowARoot\\outside.wav", nullptr},
      {"\\outside.wav", nullptr},
      {"/etc/passwd", nullptr},
      {"", nullptr},
      {"\\", nullptr},
  };
  for (const auto& c : cases) {
    std::string path;
    const int found = file_lookup_below(root.c_str(), c.name, &path);
    EXPECT_EQ(found, c.found != nullptr ? 1 : 0) << c.name;
    if (c.found != nullptr && found) {
      EXPECT_TRUE(fs::equivalent(path, root / c.found)) << c.name << " " << path;
    }
  }
  std::string path;
  EXPECT_EQ(file_lookup_below(root.c_str(), nullptr, &path), 0);
}

// The working directory first, then the executable's directory.
TEST_F(FileLookup, WorkingDirectoryThenExecutableDirectory) {
  const fs::path exe_dir = fs::read_symlink("/proc/self/exe").parent_path();
  touch(exe_dir / "lookup_exe_only" / "Track.WAV");
  touch(exe_dir / "lookup_both" / "Track.WAV");
  const fs::path home = fs::current_path();
  const fs::path elsewhere = home / root / "Audios";
  touch(elsewhere / "LOOKUP_BOTH" / "track.wav");
  ASSERT_EQ(chdir(elsewhere.c_str()), 0);

  std::string path;
  EXPECT_EQ(file_lookup("lookup_both\\track.wav", &path), 1);
  EXPECT_TRUE(fs::equivalent(path, elsewhere / "LOOKUP_BOTH" / "track.wav")) << path;
  EXPECT_EQ(file_lookup("lookup_exe_only\\track.wav", &path), 1);
  EXPECT_TRUE(fs::equivalent(path, exe_dir / "lookup_exe_only" / "Track.WAV")) << path;
  EXPECT_EQ(file_lookup("m03.wav", &path), 1);
  EXPECT_EQ(file_lookup("..\\m03.wav", &path), 0);
  EXPECT_EQ(file_lookup("nowhere.wav", &path), 0);
  // A name that is no regular file in the working directory is passed over as missing: the
  // executable's directory has the file.
  EXPECT_EQ(mkfifo("LOOKUP_BOTH/FIFO.WAV", 0644), 0);
  fs::create_symlink("/dev/null", "LOOKUP_BOTH/null.wav");
  fs::create_directories("LOOKUP_BOTH/folder.wav");
  touch(exe_dir / "lookup_both" / "fifo.wav");
  touch(exe_dir / "lookup_both" / "null.wav");
  touch(exe_dir / "lookup_both" / "Folder.wav");
  for (const char* name : {"lookup_both\\fifo.wav", "lookup_both\\null.wav",
                           "lookup_both\\folder.wav"}) {
    EXPECT_EQ(file_lookup(name, &path), 1) << name;
    EXPECT_EQ(path.rfind(exe_dir.string(), 0), 0u) << name << ": " << path;
  }

  ASSERT_EQ(chdir(home.c_str()), 0);
}

}  // namespace
