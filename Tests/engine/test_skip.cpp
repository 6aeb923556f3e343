// Skip rules: which folders the scan leaves out.
#include "internal.h"
#include "workers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sched.h>
#include <set>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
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
      // Removable disks mounted under /run/media are reached through /run.
      {"/run", 0},
      {"/run/media", 0},
      {"/run/media/u/USB", 0},
      {"/run/mediax", 1},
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

TEST(MountRules, EachMountTableLineIsClassedByItsType) {
  struct Row {
    const char *line;
    const char *point;  // null: the line is rejected
    const char *source;
    vtl::MountClass cls;
  };
  const Row rows[] = {
      {"36 25 8:17 / /media/u/USB rw,nosuid shared:1 - vfat /dev/sdb1 rw", "/media/u/USB",
       "/dev/sdb1", vtl::kMountLocal},
      {"37 25 8:33 / /run/media/u/My\\040Disk rw - ext4 /dev/sdc1 rw", "/run/media/u/My Disk",
       "/dev/sdc1", vtl::kMountLocal},
      {"38 25 0:50 / /mnt/nfs rw - nfs4 server:/export rw,vers=4.2", "/mnt/nfs",
       "server:/export", vtl::kMountRemote},
      {"39 25 0:51 / /media/share rw master:3 - cifs //nas/share rw", "/media/share",
       "//nas/share", vtl::kMountRemote},
      {"40 25 0:52 / /home/u/remote rw - fuse.sshfs u@host:/ rw", "/home/u/remote", "u@host:/",
       vtl::kMountRemote},
      {"41 25 0:53 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw",
       "/run/user/1000/gvfs", "gvfsd-fuse", vtl::kMountRemote},
      {"42 25 8:49 / /media/u/WIN rw - fuseblk /dev/sdd1 rw", "/media/u/WIN", "/dev/sdd1",
       vtl::kMountFuse},
      {"43 25 0:54 / /mnt/rcl rw - fuse.rclone gdrive: rw", "/mnt/rcl", "gdrive:",
       vtl::kMountRemote},
      {"44 25 0:22 / /proc rw - proc proc rw", "/proc", "proc", vtl::kMountPseudo},
      {"45 25 0:23 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw", "/sys/fs/cgroup", "cgroup2",
       vtl::kMountPseudo},
      {"46 25 0:24 / /mnt/auto rw - autofs systemd-1 rw", "/mnt/auto", "systemd-1",
       vtl::kMountPseudo},
      {"47 25 0:25 / /tmp rw - tmpfs tmpfs rw", "/tmp", "tmpfs", vtl::kMountLocal},
      {"48 25 8:2 /home/u/src /srv/src rw - ext4 /dev/sda2 rw", "/srv/src", "/dev/sda2",
       vtl::kMountLocal},  // a bind mount: told apart by its device when walked
      {"49 25 7:0 / /snap/core/1 ro - squashfs /dev/loop0 ro", "/snap/core/1", "/dev/loop0",
       vtl::kMountLocal},
      {"50 25 0:30 / mnt rw - ext4 /dev/sde1 rw", nullptr, nullptr, vtl::kMountLocal},
      {"51 25 0:30 / /mnt/x rw", nullptr, nullptr, vtl::kMountLocal},
      {"", nullptr, nullptr, vtl::kMountLocal},
  };
  for (const Row &r : rows) {
    std::string line = r.line;
    vtl::MountLine ml{};
    bool ok = vtl::parse_mount_line(line.data(), &ml);
    ASSERT_EQ(ok, r.point != nullptr) << r.line;
    if (!ok) continue;
    EXPECT_STREQ(ml.point, r.point) << r.line;
    EXPECT_STREQ(ml.source, r.source) << r.line;
    EXPECT_EQ(vtl::mount_class(ml.type), r.cls) << r.line;
  }
}

// In a private mount namespace, as root: a tmpfs is walked, a second mount of
// it and a bind mount of the scanned file system are left out, and so is a
// pseudo file system; a disk under /run/media is walked while the rest of
// /run is not. The child chroots into the tree so that its "/" is the tree.
TEST(MountRules, RealMountsInAPrivateNamespace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for mount namespaces";
  TempTree t;
  for (const char *d : {"proc", "vol", "again", "data/sub", "bound", "pseudo",
                        "run/media/u/disk", "run/user/1000"})
    t.dir(d);
  t.file("data/sub/plain.txt");
  t.file("run/user/1000/private.txt");
  std::string out = t.path("seen.txt");
  // The child scans on threads: it must be forked from a process that
  // runs none (earlier tests' searches left helper threads).
  vtl::stop_helpers();
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto in = [&t](const char *rel) { return t.path(rel); };
    if (unshare(CLONE_NEWNS) != 0) _exit(77);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
    if (mount("vtl-test", in("vol").c_str(), "tmpfs", 0, "size=1m") != 0) _exit(77);
    if (mount(in("vol").c_str(), in("again").c_str(), nullptr, MS_BIND, nullptr) != 0) _exit(77);
    if (mount(in("data").c_str(), in("bound").c_str(), nullptr, MS_BIND, nullptr) != 0) _exit(77);
    if (mount("vtl-disk", in("run/media/u/disk").c_str(), "tmpfs", 0, "size=1m") != 0) _exit(77);
    if (mount("proc", in("pseudo").c_str(), "proc", 0, nullptr) != 0) _exit(77);
    if (mount("proc", in("proc").c_str(), "proc", 0, nullptr) != 0) _exit(77);
    std::ofstream(in("vol/on-tmpfs.txt")) << "x";
    std::ofstream(in("run/media/u/disk/on-disk.txt")) << "x";
    if (chroot(t.root().c_str()) != 0 || chdir("/") != 0) _exit(77);
    vtl_index *idx = vtl_index_new();
    const char *roots[] = {"/"};
    int rc = vtl_index_scan(idx, roots, 1, nullptr, nullptr, nullptr);
    std::ofstream seen("/seen.txt");
    for (uint32_t i = 0; i < vtl_index_count(idx); ++i) seen << vtl_index_path(idx, i) << "\n";
    seen.close();
    _exit(rc == 0 && seen ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "mount namespaces are not available here";
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::set<std::string> seen;
  std::ifstream in(out);
  for (std::string line; std::getline(in, line);) seen.insert(line);

  EXPECT_TRUE(seen.count("/data/sub/plain.txt"));
  EXPECT_FALSE(seen.count("/bound")) << "a bind mount of the walked file system";
  EXPECT_FALSE(seen.count("/bound/sub/plain.txt"));
  EXPECT_FALSE(seen.count("/pseudo")) << "a pseudo file system";
  EXPECT_FALSE(seen.count("/proc"));
  // The tmpfs is walked once: at whichever of its two mounts comes first.
  EXPECT_NE(seen.count("/vol/on-tmpfs.txt"), seen.count("/again/on-tmpfs.txt"));
  EXPECT_NE(seen.count("/vol"), seen.count("/again"));
  EXPECT_TRUE(seen.count("/run/media/u/disk/on-disk.txt"));
  EXPECT_TRUE(seen.count("/run"));
  EXPECT_FALSE(seen.count("/run/user"));
  EXPECT_FALSE(seen.count("/run/user/1000/private.txt"));
}

}  // namespace
