/*
 * Runs the demo program without a visible display and checks what it leaves behind: exit code,
 * stdout and stderr. Each test takes a directory from fresh_dir, puts playlists or other files in
 * it where the case needs them, and hands arguments and directory to run_demo. The files must be
 * in place before that call, because the show looks them up as it runs. Most expectations compare
 * whole strings, so one added, missing or reordered report line fails them. Recorded runs are
 * judged by their image count, at 70 images a second.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "run_demo.h"

namespace {

void write(const std::string& path, const char* text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fputs(text, f);
  // Closing flushes the buffered text, so the demo started afterwards reads a complete file.
  std::fclose(f);
}

}  // namespace

TEST(HeadlessRun, InterruptedLiveRunRestoresAndReports) {
  const std::string dir = fresh_dir("live");
  write(dir + "/DEMO.TXT", "3\n20\n3\nx\n");
  // With no options the show does not record and has no time limit, so the signal after 1000 ms is
  // what ends it.
  const DemoRun r = run_demo({}, dir, {}, 1000);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "Trous de son (sous-alimentations) : 0\n"
            "DEMO.TXT : 2 ligne(s) ignoree(s) (scene absente de demo.exe)\n");
  EXPECT_EQ(r.err, "");
}

TEST(HeadlessRun, SigtermEndsAPollingShowCleanly) {
  const std::string dir = fresh_dir("term");
  const DemoRun r = run_demo({"/NOIDLE", "/PLAY", "none.txt"}, dir, {}, 1000, SIGTERM);
  // Exit code 0 on SIGTERM, together with the report below, shows that the show went through its
  // normal ending.
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "Trous de son (sous-alimentations) : 0\n");
}

TEST(HeadlessRun, TheDefaultPlaylistIsFoundWhateverItsLetterCase) {
  const std::string dir = fresh_dir("lower-case-playlist");
  write(dir + "/demo.txt", "0\n25\n");  // the pause, which the last frame's pass ends
  // No /TIME and no signal here: the run must end by itself once the playlist, a single pause
  // after 25 is dropped, has played.
  const DemoRun r = run_demo({"/REC", "a.avi", "/FAST"}, dir, {}, -1);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "Trous de son (sous-alimentations) : 0\n"
            "DEMO.TXT : 1 ligne(s) ignoree(s) (scene absente de demo.exe)\n"
            "Enregistrement a.avi : termine\n"
            "71 images, 1,01 s\n");
}

TEST(HeadlessRun, AFifoOrADeviceIsNoPlaylistAndNoWav) {
  // Each would block the show (a FIFO's open waits for a writer) or feed it for ever
  // (/dev/zero); read as missing files, the recording of one second runs through. The signal
  // only ends a run that hangs.
  const struct {
    const char* name;
    std::vector<std::string> args;
    // Null when the case needs no FIFO.
    const char* fifo;  // made in the run's directory
  } cases[] = {
      {"FIFO as DEMO.TXT", {}, "DEMO.TXT"},
      {"/PLAY /dev/zero", {"/PLAY", "/dev/zero"}, nullptr},
      {"FIFO as a WAV", {"/PLAY", "list.txt"}, "audios/M02.WAV"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = fresh_dir("fifo");
    write(dir + "/list.txt", "1\n");
    // The directory has to exist before mkfifo, since one case puts its FIFO inside it.
    ASSERT_EQ(mkdir((dir + "/audios").c_str(), 0755), 0);
    if (c.fifo != nullptr) {
      ASSERT_EQ(mkfifo((dir + "/" + c.fifo).c_str(), 0644), 0);
    }
    std::vector<std::string> args = c.args;
    // Appended after the case's own arguments, so that /PLAY keeps its value right behind it.
    for (const char* a : {"/REC", "a.avi", "/FAST", "/TIME", "1"}) args.push_back(a);
    const DemoRun r = run_demo(args, dir, {}, 10000);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out,
              "Trous de son (sous-alimentations) : 0\n"
              "Enregistrement a.avi : termine\n"
              "70 images, 1,00 s\n");
  }
}

TEST(HeadlessRun, WhatIsIgnoredIsNamedOnStderr) {
  // Each run records at most a second or two (/FAST unless the typo is the point), so that
  // the report shows what was played.
  std::string cut;
  // 300 entries pass the limit of 256. Even the 256 kept would last 256 x 71 = 18176 images, about
  // 260 s, hence /TIME 1 in that case.
  for (int i = 0; i < 300; i++) cut += "0\n";
  // One directory serves all the cases, and it is needed before the table because one case puts
  // its path into the arguments and the expected report.
  const std::string dir = fresh_dir("warnings");
  const std::string report_70 =
      "Trous de son (sous-alimentations) : 0\nEnregistrement a.avi : termine\n70 images, 1,00 s\n";
  const struct {
    const char* name;
    std::vector<std::string> args;
    // Compared whole: an empty string means that nothing at all may appear on stderr.
    std::string err;
    std::string out;
  } cases[] = {
      {"a typo records in real time, as always",
       {"/REC", "a.avi", "/FAS", "/TIME", "1"}, "Option inconnue ignoree : /FAS\n", report_70},
      {"a path after /REC is its file",
       {"/REC", dir + "/a.avi", "/FAST", "/TIME", "1", "-x"}, "Option inconnue ignoree : -x\n",
       "Trous de son (sous-alimentations) : 0\nEnregistrement " + dir +
           "/a.avi : termine\n70 images, 1,00 s\n"},
      {"a missing /PLAY file",
       {"/PLAY", "nope.txt", "/REC", "a.avi", "/FAST", "/TIME", "1"},
       "nope.txt : introuvable, et pas une liste de scenes (1,5,9) : l'ordre par defaut se "
       "joue\n", report_70},
      {"a time value that reads as 0: the sequence once",
       {"/PLAY", "pause.txt", "/REC", "a.avi", "/FAST", "/TIME", "90s"},
       "/TIME 90s : duree illisible, lue comme 0 (secondes, ou minutes:secondes)\n",
       "Trous de son (sous-alimentations) : 0\nEnregistrement a.avi : termine\n71 images, 1,01 s\n"},
      {"a playlist cut at 256 entries",
       {"/PLAY", "cut.txt", "/REC", "a.avi", "/FAST", "/TIME", "1"},
       "cut.txt : plus de 256 scenes : les 256 premieres se jouent, la suite est ignoree\n",
       report_70},
      {"a list on the command line: two pauses",
       {"/PLAY", "0,0", "/REC", "a.avi", "/FAST"}, "",
       "Trous de son (sous-alimentations) : 0\nEnregistrement a.avi : termine\n142 images, 2,02 s\n"},
      {"a list with a number that is no scene",
       {"/PLAY", "0,25", "/REC", "a.avi", "/FAST"}, "",
       "Trous de son (sous-alimentations) : 0\n0,25 : 1 ligne(s) ignoree(s) (scene absente de "
       "demo.exe)\nEnregistrement a.avi : termine\n71 images, 1,01 s\n"},
      {"a file named as a list wins: one pause",
       {"/PLAY", "0,0,0", "/REC", "a.avi", "/FAST"}, "",
       "Trous de son (sous-alimentations) : 0\nEnregistrement a.avi : termine\n71 images, 1,01 s\n"},
      {"a long comment's tail plays nothing",
       {"/PLAY", "comment.txt", "/REC", "a.avi", "/FAST"}, "",
       "Trous de son (sous-alimentations) : 0\nEnregistrement a.avi : termine\n71 images, 1,01 s\n"},
  };
  // A single pause gives 71 images. 71 / 70 is 1.014 s, shown as 1,01; two pauses give 142 images,
  // 2.028 s, shown as 2,02, so the time is cut and not rounded.
  write(dir + "/pause.txt", "0\n");
  write(dir + "/cut.txt", cut.c_str());
  // The name also reads as a list of three pauses, which would record 213 images; the expected 71
  // prove that the file's single entry was played.
  write(dir + "/0,0,0", "0\n");
  // If the end of this long line were taken for an entry, the report would show an ignored line or
  // a different image count. The temporary string lives until write returns, so its c_str() stays
  // valid.
  write(dir + "/comment.txt",
        ("# " + std::string(130, 'x') + " scene 7 is my favourite\n0\n").c_str());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The signal only ends a run that goes on too long.
    const DemoRun r = run_demo(c.args, dir, {}, 60000);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, c.out);
  }
}

TEST(HeadlessRun, ListAndHelp) {
  const std::string dir = fresh_dir("list");
  const DemoRun list = run_demo({"--list"}, dir, {}, 10000);
  EXPECT_EQ(list.exit_code, 0);
  EXPECT_EQ(list.err, "");
  // rfind with position 0 tests only the start of the output. The text stops after the duration,
  // which leaves the name of scene 1 open.
  EXPECT_EQ(list.out.rfind("scene  piste      duree  nom\n    0  aucune    1,00 s  noir\n"
                           "    1  M02.WAV  26,50 s  ", 0), 0u) << list.out;
  // One heading and twenty scene rows; adding or removing a scene changes this number.
  EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 21) << list.out;

  const DemoRun help = run_demo({"--help"}, dir, {}, 10000);
  EXPECT_EQ(help.exit_code, 0);
  // The newline and two spaces require the option to begin a help line of its own, not just to be
  // mentioned somewhere.
  EXPECT_NE(help.out.find("\n  --list "), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("/PLAY 1,5,9"), std::string::npos) << help.out;
}
