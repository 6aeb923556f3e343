// Skip rules: which folders the scan leaves out.
#include "internal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "tree.h"

namespace {

class SkipRules : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("HOME", "/Users/me", 1);
    vtl::build_skip();  // the list reads HOME when it is built
    vtl::reset_explicit_roots();
  }
  void TearDown() override { vtl::reset_explicit_roots(); }
};

TEST_F(SkipRules, DecideEachFolderByTheRulesInOrder) {
  struct Case { const char *path; int skip; };
  const Case cases[] = {
      // Absolute system areas, matched on folder boundaries.
      {"/System/Volumes/Data", 1},
      {"/System/Volumes/Data/Users", 1},
      {"/System/Volumes/DataX", 0},
      {"/dev", 1},
      {"/devices", 0},
      {"/proc/1/fd", 1},
      {"/run/user/1000", 1},
      {"/Volumes", 0},
      // Home-relative entries are skipped whole.
      {"/Users/me/Library/Caches", 1},
      {"/Users/me/.npm", 1},
      {"/Users/me/.npm/_logs", 1},
      {"/Users/me/Library/Group Containers/group.com.apple.notes", 1},
      {"/Users/me/Music/iTunes", 1},
      {"/Users/me/Music", 0},
      // Fragments skip only what lies strictly below the folder they name.
      {"/Library/Caches", 0},
      {"/Library/Caches/com.app", 1},
      {"/p/node_modules", 0},
      {"/p/node_modules/.cache", 0},
      {"/p/node_modules/.cache/babel", 1},
      {"/repo/.git", 0},
      {"/repo/.git/objects", 0},
      {"/repo/.git/objects/ab", 1},
      {"/x/lib/python3/site-packages/numpy", 1},
      {"/x/微信开发者工具/cache", 1},
      {"/x/.docker/volumes", 1},
      // Application containers keep only the user's folders inside Data.
      {"/Users/me/Library/Containers", 0},
      {"/Users/me/Library/Containers/com.x", 0},
      {"/Users/me/Library/Containers/com.x/Data", 0},
      {"/Users/me/Library/Containers/com.x/Data/Library", 1},
      {"/Users/me/Library/Containers/com.x/Data/Documents", 0},
      {"/Users/me/Library/Containers/com.x/Data/Documents/a/b", 0},
      {"/Users/me/Library/Containers/com.x/Data/Documentsx", 1},
      {"/Users/me/Library/Containers/com.x/Database", 1},
      {"/Users/me/Library/Containers/com.x/Other", 1},
      {"/Users/me/Library/Group Containers/g.team/Data/Public", 0},
      {"/Users/me/Library/Group Containers/g.team/Prefs", 1},
      // A container's user folder is still subject to the fragments.
      {"/Users/me/Library/Containers/com.x/Data/Documents/.venv/lib", 1},
      {"/home/u/src", 0},
  };
  for (const Case &c : cases) EXPECT_EQ(vtl::should_skip(c.path) != 0, c.skip != 0) << c.path;
}

TEST_F(SkipRules, AChosenRootExemptsEverythingInsideIt) {
  vtl::add_explicit_root("/Users/me/Library");
  EXPECT_EQ(vtl::should_skip("/Users/me/Library/Caches"), 0);
  EXPECT_EQ(vtl::should_skip("/Users/me/Library/Caches/x/.cache/y"), 0);
  EXPECT_NE(vtl::should_skip("/Users/me/LibraryX/.cache/y"), 0);
  EXPECT_NE(vtl::should_skip("/dev"), 0);
}

TEST_F(SkipRules, ARootWithATrailingSlashExemptsNothing) {
  vtl::add_explicit_root("/Users/me/Library/");
  EXPECT_NE(vtl::should_skip("/Users/me/Library/Caches"), 0);
}

TEST_F(SkipRules, WithoutHomeOnlyTheFixedEntriesRemain) {
  unsetenv("HOME");
  vtl::build_skip();
  EXPECT_EQ(vtl::should_skip("/Users/me/Library/Caches"), 0);
  EXPECT_NE(vtl::should_skip("/Users/me/Library/Caches/x"), 0);  // fragment
  EXPECT_NE(vtl::should_skip("/Users/me/Library/Containers/c/Data/Library"), 0);
  EXPECT_NE(vtl::should_skip("/sys"), 0);
}

TEST(VolumeRules, PseudoBootAndUnreadableVolumesAreNotIndexable) {
  EXPECT_EQ(vtl::volume_indexable("/nonexistent/volume/for/vtl"), 0);
  EXPECT_EQ(vtl::volume_indexable("/"), 0);  // the boot volume itself
  struct statfs sfs;
  if (statfs("/proc", &sfs) == 0) {
    EXPECT_EQ(vtl::volume_indexable("/proc"), 0);  // no blocks
  }
}

TEST(VolumeRules, BackupDisksAreNotIndexableAndVerdictsAreCached) {
  // A tmpfs is a real local file system other than the boot volume.
  struct statfs sfs;
  if (statfs("/dev/shm", &sfs) != 0 || sfs.f_blocks == 0) GTEST_SKIP() << "no /dev/shm";
  char tmpl[] = "/dev/shm/vtl-vol-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string plain = std::string(tmpl) + "/plain";
  std::string backup = std::string(tmpl) + "/backup";
  mkdir(plain.c_str(), 0755);
  mkdir(backup.c_str(), 0755);
  mkdir((backup + "/Backups.backupdb").c_str(), 0755);

  EXPECT_EQ(vtl::volume_indexable(plain.c_str()), 1);
  EXPECT_EQ(vtl::volume_indexable(backup.c_str()), 0);
  // The first verdict for a mount point stays for the life of the process.
  mkdir((plain + "/Backups.backupdb").c_str(), 0755);
  EXPECT_EQ(vtl::volume_indexable(plain.c_str()), 1);

  rmdir((plain + "/Backups.backupdb").c_str());
  rmdir((backup + "/Backups.backupdb").c_str());
  rmdir(plain.c_str());
  rmdir(backup.c_str());
  rmdir(tmpl);
}

}  // namespace
