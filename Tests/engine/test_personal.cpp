// The user's personal folders: the xdg-user-dirs file, its fallbacks.
#include "vtl_core.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tree.h"

namespace {

// HOME and XDG_CONFIG_HOME for one test, restored afterwards.
class PersonalDirs : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int k = 0; k < 2; ++k) {
      const char *v = getenv(kNames[k]);
      // Remembers whether the variable existed, since the saved text is "" both for an unset and
      // for an empty one.
      set_[k] = v != nullptr;
      saved_[k] = v ? v : "";
    }
    setenv("HOME", t.root().c_str(), 1);
    // With this unset, the lookup falls back to .config under HOME, which now lies in the
    // temporary tree, so the real user's file is not read.
    unsetenv("XDG_CONFIG_HOME");
  }
  void TearDown() override {
    for (int k = 0; k < 2; ++k) {
      if (set_[k]) setenv(kNames[k], saved_[k].c_str(), 1);
      else unsetenv(kNames[k]);
    }
  }
  // A result of 0 or below becomes "<0>" or "<-1>", which can't be mistaken for a path and shows
  // the code when a test fails.
  std::string dir(int which) const {
    char buf[4096];
    int32_t n = vtl_personal_dir(which, buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "<" + std::to_string(n) + ">";
  }
  void write(const std::string &rel, const std::string &text) const {
    t.dir(rel.substr(0, rel.rfind('/')));
    // The stream is a temporary, closed at the end of this statement, so the text is written out
    // before the next lookup.
    std::ofstream(t.path(rel)) << text;
  }
  TempTree t;

 private:
  static constexpr const char *kNames[2] = {"HOME", "XDG_CONFIG_HOME"};
  bool set_[2] = {};
  std::string saved_[2];
};

// The order of the names fixes the numbers used in the other tests: 0 is Desktop, 5 is Videos.
TEST_F(PersonalDirs, EnglishNamesWithoutTheFile) {
  const char *names[] = {"Desktop", "Documents", "Downloads", "Music", "Pictures", "Videos"};
  for (int k = 0; k < VTL_PERSONAL_DIRS; ++k) EXPECT_EQ(dir(k), t.path(names[k]));
}

TEST_F(PersonalDirs, TheUsersFileNamesEachFolder) {
  write(".config/user-dirs.dirs",
        "# comment XDG_MUSIC_DIR=\"$HOME/no\"\n"
        "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
        "XDG_DOWNLOAD_DIR=\"$HOME/T\xC3\xA9l\xC3\xA9\x63hargements/\"\n"  // trailing "/" dropped
        "XDG_DOCUMENTS_DIR=\"/data/Docs\"\n"                             // absolute
        "XDG_MUSIC_DIR=\"$HOME\"\n"                                      // switched off
        "XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\"\"\n"                   // escaped quotes
        "XDG_VIDEOS_DIR=\"relative/not/allowed\"\n"
        "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n");                           // the later line wins
  EXPECT_EQ(dir(0), t.path("Bureau"));
  EXPECT_EQ(dir(1), "/data/Docs");
  // In the literal, 'c' is written as \x63 because a plain c would be read as a further hex digit
  // of \xA9.
  EXPECT_EQ(dir(2), t.path("T\xC3\xA9l\xC3\xA9\x63hargements"));
  // A value of just "$HOME" gives the English name again, and so does the relative path for Videos
  // below.
  EXPECT_EQ(dir(3), t.path("Music"));
  EXPECT_EQ(dir(4), t.path("My \"Pics\""));
  EXPECT_EQ(dir(5), t.path("Videos"));
}

TEST_F(PersonalDirs, ConfigHomeAndBadArguments) {
  write("cfg/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  write(".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Ignored\"\n");
  setenv("XDG_CONFIG_HOME", t.path("cfg").c_str(), 1);
  // Both files name this folder, so the answer shows which one was read.
  EXPECT_EQ(dir(1), t.path("Dokumente"));

  char small[8];
  EXPECT_EQ(vtl_personal_dir(1, small, sizeof small), 0);  // does not fit
  char buf[64];
  EXPECT_EQ(vtl_personal_dir(-1, buf, sizeof buf), -1);
  EXPECT_EQ(vtl_personal_dir(VTL_PERSONAL_DIRS, buf, sizeof buf), -1);
  EXPECT_EQ(vtl_personal_dir(0, nullptr, 10), -1);
  unsetenv("HOME");
  // Without HOME the answer is 0, as for a buffer that is too small; -1 is kept for bad arguments.
  EXPECT_EQ(vtl_personal_dir(0, buf, sizeof buf), 0);
}

}  // namespace
