// The directory scan over real temporary trees.
#include "internal.h"
#include "workers.h"
#include "readahead.h"
#include "vtl_core.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tree.h"

namespace {

struct Scanned {
  vtl_index *idx = vtl_index_new();
  ~Scanned() { vtl_index_free(idx); }
  int32_t scan(const std::vector<std::string> &roots, vtl_progress_fn cb = nullptr,
               void *user = nullptr, const int32_t *cancel = nullptr) {
    std::vector<const char *> r;
    for (const auto &s : roots) r.push_back(s.c_str());
    return vtl_index_scan(idx, r.data(), static_cast<int32_t>(r.size()), cb, user, cancel);
  }
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < vtl_index_count(idx); ++i) out.push_back(vtl_index_path(idx, i));
    return out;
  }
  int64_t find(const std::string &path) const {
    for (uint32_t i = 0; i < vtl_index_count(idx); ++i)
      if (path == vtl_index_path(idx, i)) return i;
    return -1;
  }
  std::string dir_path(uint64_t d) const {
    return std::string(idx->dpaths + idx->dirs[d].path_off, idx->dirs[d].path_len);
  }
};

// Restores the test seams after each test.
class Scan : public ::testing::Test {
 protected:
  void TearDown() override { vtl::test_hooks() = vtl::TestHooks{}; }
};

TEST_F(Scan, RecordsEveryEntryDepthFirstWithItsKindSizeAndTime) {
  TempTree t;
  t.dir("sub/deep");
  t.dir(".hidden");
  t.file("a.txt", 10, 1600000000);
  t.file("sub/b.md", 3);
  t.file("sub/deep/c", 0);
  t.file(".hidden/x", 0);
  t.file("\xE6\x97\xA5\xE6\x9C\xAC.txt");  // "日本.txt"
  t.file("bad\xFFname");                   // not valid UTF-8
  t.file(std::string(255, 'n'));           // longest name
  t.link("to-sub", "sub");
  t.link("dangling", "nowhere");
  ASSERT_EQ(mkfifo(t.path("pipe").c_str(), 0644), 0);

  Scanned s;
  ASSERT_EQ(s.scan({t.root() + "//"}), 0);  // trailing slashes are dropped
  EXPECT_EQ(vtl_index_count(s.idx), 13u);
  EXPECT_EQ(s.dir_path(0), t.root());
  EXPECT_EQ(s.idx->dirs[0].parent, vtl::kNone);

  // Every folder's subtree follows its own record directly.
  int64_t sub = s.find(t.path("sub"));
  ASSERT_GE(sub, 0);
  EXPECT_EQ(vtl_index_isdir(s.idx, sub), 1);
  for (const char *rel : {"sub/b.md", "sub/deep", "sub/deep/c"}) {
    int64_t i = s.find(t.path(rel));
    ASSERT_GT(i, sub) << rel;
    EXPECT_LE(i, sub + 3) << rel;
  }

  int64_t a = s.find(t.path("a.txt"));
  ASSERT_GE(a, 0);
  EXPECT_EQ(vtl_index_size(s.idx, a), 10u);
  EXPECT_EQ(vtl_index_mtime(s.idx, a), 1600000000);
  EXPECT_EQ(vtl_index_size(s.idx, sub), 0u);

  // Links are recorded, not followed: a link to a folder is not a folder.
  int64_t link = s.find(t.path("to-sub"));
  ASSERT_GE(link, 0);
  EXPECT_EQ(s.idx->recs[link].kind, vtl::kLink);
  EXPECT_EQ(vtl_index_isdir(s.idx, link), 0);
  EXPECT_EQ(s.idx->recs[s.find(t.path("dangling"))].kind, vtl::kLink);
  EXPECT_EQ(s.idx->recs[s.find(t.path("pipe"))].kind, vtl::kFile);
  EXPECT_GE(s.find(t.path(".hidden/x")), 0);
  EXPECT_GE(s.find(t.path("bad\xFFname")), 0);
  EXPECT_GE(s.find(t.path(std::string(255, 'n'))), 0);

  // Three folder entries besides the root, each a child of the right one.
  ASSERT_EQ(s.idx->ndir, 4u);
  for (uint64_t d = 1; d < s.idx->ndir; ++d) {
    std::string p = s.dir_path(d);
    std::string parent = s.dir_path(s.idx->dirs[d].parent);
    EXPECT_EQ(p.substr(0, p.rfind('/')), parent);
  }
  // The frequency table matches the folded pool.
  uint64_t total = 0;
  for (uint32_t c : s.idx->byte_freq) total += c;
  EXPECT_EQ(total, s.idx->names_len);
}

TEST_F(Scan, ReadingAheadOnASecondThreadChangesNothing) {
  // A tree wide and deep enough that the second thread takes part: the index
  // must come out byte for byte as a walk on one thread makes it.
  TempTree t;
  for (int a = 0; a < 12; ++a) {
    std::string top = "d" + std::to_string(a);
    for (int b = 0; b < 12; ++b) {
      std::string mid = top + "/s" + std::to_string(b);
      t.dir(mid + "/leaf");
      for (int c = 0; c < 6; ++c) t.file(mid + "/f" + std::to_string(c), c);
      t.file(mid + "/leaf/x");
    }
    t.link(top + "/up", "..");
  }
  TempTree out;  // the index files stay outside the scanned tree
  // The walk on one thread first, then with reading threads, and with the
  // status read by fstatat as on kernels without statx.
  struct Way {
    const char *name;
    int no_readahead;
    int readers;
    bool plain_stat;
  };
  const Way ways[] = {{"one thread", 1, 0, false},
                      {"one per processor", 0, 0, false},
                      {"one reader", 0, 1, false},
                      {"five readers", 0, 5, false},
                      {"without statx", 0, 0, true},
                      {"one thread without statx", 1, 0, true}};
  std::string first;
  for (const Way &w : ways) {
    vtl::test_hooks().no_readahead = w.no_readahead;
    vtl::test_hooks().readers = w.readers;
    vtl::test_force_plain_stat(w.plain_stat);
    Scanned s;
    std::string file = out.path("scan.vtl");
    EXPECT_EQ(s.scan({t.root()}), 0) << w.name;
    vtl::test_force_plain_stat(false);
    ASSERT_EQ(vtl_index_save(s.idx, file.c_str()), 0);
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (first.empty()) {
      EXPECT_GT(bytes.size(), 56u + 12 * 12 * 9 * 24);
      first = bytes;
    } else {
      EXPECT_TRUE(bytes == first) << w.name << ": the index differs from the walk on one thread";
    }
  }
}

// Every record of the index names an existing entry whose status agrees with
// the record's kind and size.
void expect_records_match_disk(const vtl_index *idx, const char *when) {
  for (uint32_t i = 0; i < vtl_index_count(idx); ++i) {
    std::string p = vtl_index_path(idx, i);
    struct stat st;
    ASSERT_EQ(lstat(p.c_str(), &st), 0) << when << ": " << p;
    uint8_t kind = idx->recs[i].kind;
    EXPECT_EQ(kind, S_ISDIR(st.st_mode) ? vtl::kFolder : S_ISLNK(st.st_mode) ? vtl::kLink
                                                                             : vtl::kFile)
        << when << ": " << p;
    EXPECT_EQ(vtl_index_size(idx, i), S_ISDIR(st.st_mode) ? 0u : uint64_t(st.st_size))
        << when << ": " << p;
  }
}

TEST_F(Scan, OddNamesGetTheirOwnPathsThroughScanAndReindex) {
  // A backslash is an ordinary byte: a folder "a\" holding "b" sits next to a
  // file "a\b", and each must keep its own path.
  const std::string odd[] = {"a\\", "tail\\\\", "st*r", "q?", "new\nline", " spaced  out ",
                             "bad\xFF\xFEutf8", "\\"};
  TempTree t;
  uint64_t size = 1;
  for (const std::string &name : odd) {
    t.dir(name + "/inner\\");
    t.file(name + "/b", static_cast<off_t>(size++));
    t.file(name + "/inner\\/deep", static_cast<off_t>(size++));
    t.file(name + "b", static_cast<off_t>(size++));  // the sibling that shares the bytes
  }
  Scanned s;
  ASSERT_EQ(s.scan({t.root()}), 0);
  EXPECT_EQ(vtl_index_count(s.idx), std::size(odd) * 5);
  expect_records_match_disk(s.idx, "scan");
  for (const std::string &name : odd) {
    EXPECT_GE(s.find(t.path(name + "/inner\\/deep")), 0) << name;
    EXPECT_GE(s.find(t.path(name + "b")), 0) << name;
  }

  // Re-index every folder after growing each file: the records follow.
  std::vector<std::string> dirs;
  for (const std::string &name : odd) {
    for (const std::string &f : {name + "/b", name + "/inner\\/deep", name + "b"})
      ASSERT_EQ(truncate(t.path(f).c_str(), 100), 0);
    dirs.push_back(t.path(name));
    dirs.push_back(t.path(name + "/inner\\"));
  }
  dirs.push_back(t.root());
  std::vector<const char *> p;
  for (const std::string &d : dirs) p.push_back(d.c_str());
  EXPECT_GT(vtl_index_reindex_dirs(s.idx, p.data(), static_cast<int32_t>(p.size())), 0);
  EXPECT_EQ(vtl_index_count(s.idx), std::size(odd) * 5);
  expect_records_match_disk(s.idx, "re-index");
}

TEST_F(Scan, SkippedFoldersLeaveNoTraceButChosenRootsAreKept) {
  TempTree t;
  t.dir("p/node_modules/.cache/babel");
  t.file("p/node_modules/.cache/babel/x.json");
  t.file("p/node_modules/.cache/top.json");
  // A chosen root exempts its inside from the rules, unless it was given with
  // a trailing slash (its stored text then matches no folder path).
  Scanned s;
  ASSERT_EQ(s.scan({t.root() + "/"}), 0);
  EXPECT_GE(s.find(t.path("p/node_modules/.cache/top.json")), 0);
  EXPECT_EQ(s.find(t.path("p/node_modules/.cache/babel")), -1);
  EXPECT_EQ(s.find(t.path("p/node_modules/.cache/babel/x.json")), -1);

  // The same cache folder as a chosen root is walked whole.
  Scanned inside;
  ASSERT_EQ(inside.scan({t.path("p/node_modules/.cache")}), 0);
  EXPECT_GE(inside.find(t.path("p/node_modules/.cache/babel/x.json")), 0);
}

TEST_F(Scan, DepthIsCutBelowNinetySevenLevels) {
  TempTree t;
  std::string rel;
  for (int level = 1; level <= 99; ++level) rel += (level > 1 ? "/d" : "d");
  t.dir(rel);
  std::string p = t.root();
  for (int level = 1; level <= 99; ++level) {
    p += "/d";
    if (level == 96 || level == 97) t.file(p.substr(t.root().size() + 1) + "/f");
  }
  Scanned s;
  ASSERT_EQ(s.scan({t.root()}), 0);
  std::string at96 = t.root(), at97, at98;
  for (int level = 1; level <= 96; ++level) at96 += "/d";
  at97 = at96 + "/d";
  at98 = at97 + "/d";
  EXPECT_GE(s.find(at96 + "/f"), 0);
  EXPECT_GE(s.find(at97), 0);       // recorded as a folder ...
  EXPECT_EQ(s.find(at97 + "/f"), -1);  // ... but never opened
  EXPECT_EQ(s.find(at98), -1);
}

TEST_F(Scan, EntriesWhosePathWouldNotFitAreLeftOut) {
  TempTree t;
  // Build a chain of 255-byte folder names with *at calls, past 4096 bytes.
  std::string name(255, 'L');
  int fd = open(t.root().c_str(), O_RDONLY | O_DIRECTORY);
  size_t len = t.root().size();
  int levels = 0;
  while (len + 256 < vtl::kPathMax + 300) {
    ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
    int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
    len += 256;
    ++levels;
  }
  close(openat(fd, "tail", O_WRONLY | O_CREAT, 0644));
  close(fd);
  Scanned s;
  ASSERT_EQ(s.scan({t.root()}), 0);
  // Every recorded folder's path fits; the last level(s) and the file do not.
  for (uint64_t d = 0; d < s.idx->ndir; ++d) EXPECT_LT(s.idx->dirs[d].path_len, vtl::kPathMax);
  EXPECT_LT(vtl_index_count(s.idx), static_cast<uint64_t>(levels + 1));
  EXPECT_GT(vtl_index_count(s.idx), 10u);
}

struct ProgressLog {
  std::vector<std::pair<std::string, uint64_t>> calls;
  int32_t *cancel_after_first = nullptr;
};

void log_progress(void *user, const char *path, uint64_t count, uint64_t reserved) {
  auto *log = static_cast<ProgressLog *>(user);
  EXPECT_EQ(reserved, 0u);
  log->calls.emplace_back(path, count);
  if (log->cancel_after_first) __atomic_store_n(log->cancel_after_first, 1, __ATOMIC_RELAXED);
}

TEST_F(Scan, ProgressComesAtOnceThenRarelyAndEndsWithTheCount) {
  TempTree t;
  for (int k = 0; k < 50; ++k) t.file("f" + std::to_string(k));
  ProgressLog log;
  Scanned s;
  ASSERT_EQ(s.scan({t.root()}, log_progress, &log), 0);
  ASSERT_GE(log.calls.size(), 2u);
  EXPECT_EQ(log.calls.front().second, 1u);  // the first entry is reported at once
  EXPECT_EQ(log.calls.back().first, "");
  EXPECT_EQ(log.calls.back().second, 50u);
  EXPECT_LT(log.calls.size(), 50u);  // not once per entry
}

TEST_F(Scan, CancelStopsTheWalkAndTheRemainingRoots) {
  TempTree t;
  t.dir("one");
  t.dir("two");
  for (int k = 0; k < 20; ++k) {
    t.file("one/f" + std::to_string(k));
    t.file("two/f" + std::to_string(k));
  }
  int32_t cancel = 0;
  ProgressLog log;
  log.cancel_after_first = &cancel;
  Scanned s;
  EXPECT_EQ(s.scan({t.path("one"), t.path("two")}, log_progress, &log, &cancel), 1);
  EXPECT_EQ(vtl_index_count(s.idx), 1u);  // the entry that raised it
  EXPECT_EQ(s.idx->ndir, 1u);             // "two" never started
  EXPECT_EQ(log.calls.back().first, "");
}

TEST_F(Scan, CancelBetweenRootsStopsWithoutCountingAsCancelled) {
  TempTree t;
  t.file("f");
  static int32_t cancel;
  cancel = 0;
  // The first root cannot be opened; opening it raises the flag, which the
  // loop over the roots sees before the second root.
  vtl::test_hooks().open_dir = [](const char *) -> int {
    __atomic_store_n(&cancel, 1, __ATOMIC_RELAXED);
    errno = ENOENT;
    return -1;
  };
  Scanned s;
  EXPECT_EQ(s.scan({"/nonexistent-vtl-root", t.root()}, nullptr, nullptr, &cancel), 0);
  EXPECT_EQ(vtl_index_count(s.idx), 0u);
  EXPECT_EQ(s.idx->ndir, 1u);
}

TEST_F(Scan, BadArgumentsAndEmptyRoots) {
  Scanned s;
  const char *roots[] = {""};
  EXPECT_EQ(vtl_index_scan(nullptr, roots, 1, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(vtl_index_scan(s.idx, nullptr, 1, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(vtl_index_scan(s.idx, roots, 0, nullptr, nullptr, nullptr), -1);
  ProgressLog log;
  EXPECT_EQ(vtl_index_scan(s.idx, roots, 1, log_progress, &log, nullptr), 0);
  EXPECT_EQ(s.idx->ndir, 0u);
  ASSERT_EQ(log.calls.size(), 1u);  // only the final call
}

TEST_F(Scan, RefusedFoldersAreCountedWithTheFirstPath) {
  TempTree t;
  t.dir("ok");
  t.dir("no1");
  t.dir("no2");
  t.file("no1/hidden");
  vtl::test_hooks().open_dir = [](const char *path) -> int {
    if (strstr(path, "/no")) {
      errno = EACCES;
      return -1;
    }
    return open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  };
  Scanned s;
  ASSERT_EQ(s.scan({t.root()}), 0);
  EXPECT_EQ(vtl_index_denied(s.idx), 2u);
  std::string first = vtl_index_denied_path(s.idx);
  EXPECT_TRUE(first == t.path("no1") || first == t.path("no2")) << first;
  EXPECT_GE(s.find(t.path("no1")), 0);  // the folder itself is recorded
  EXPECT_EQ(s.find(t.path("no1/hidden")), -1);
  EXPECT_EQ(vtl_index_blocked(s.idx), 0u);
}

TEST_F(Scan, PermissionBitsRefuseAnUnprivilegedScan) {
  // Root ignores permission bits, so the walk runs as "nobody" in a child.
  TempTree t;
  t.dir("locked");
  t.file("locked/secret");
  chmod(t.root().c_str(), 0755);
  chmod(t.path("locked").c_str(), 0);
  // The child scans on threads: it must be forked from a process that
  // runs none (earlier tests' searches left helper threads).
  vtl::stop_helpers();
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
    vtl_index *idx = vtl_index_new();
    const char *roots[] = {t.root().c_str()};
    vtl_index_scan(idx, roots, 1, nullptr, nullptr, nullptr);
    bool ok = vtl_index_denied(idx) == 1 && t.path("locked") == vtl_index_denied_path(idx) &&
              vtl_index_count(idx) == 1;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Sets HOME (and clears XDG_CONFIG_HOME, so that the personal folders come
// from HOME alone) for one test.
class HomeGuard {
 public:
  explicit HomeGuard(const std::string &home) {
    save("HOME", &home_);
    save("XDG_CONFIG_HOME", &config_);
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
  }
  ~HomeGuard() {
    restore("HOME", home_);
    restore("XDG_CONFIG_HOME", config_);
  }

 private:
  struct Saved {
    bool set = false;
    std::string value;
  };
  static void save(const char *name, Saved *s) {
    const char *v = getenv(name);
    s->set = v != nullptr;
    s->value = v ? v : "";
  }
  static void restore(const char *name, const Saved &s) {
    if (s.set) setenv(name, s.value.c_str(), 1);
    else unsetenv(name);
  }
  Saved home_, config_;
};

// Opens of folders whose path holds `g_hang_in` hang until released, as they
// do while the system waits for the user to answer a permission prompt or a
// network server is gone.
std::mutex g_gate_mtx;
std::condition_variable g_gate_cv;
bool g_gate_open = false;
const char *g_hang_in = "/Documents/";
std::atomic<int> g_hung{0};
std::atomic<int> g_opened_containers{0};

int hanging_open(const char *path) {
  if (strstr(path, g_hang_in)) {
    ++g_hung;
    std::unique_lock<std::mutex> lock(g_gate_mtx);
    g_gate_cv.wait(lock, [] { return g_gate_open; });
    --g_hung;
  }
  if (strstr(path, "/Library/Containers/")) ++g_opened_containers;
  return open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

void close_gate() {
  std::lock_guard<std::mutex> lock(g_gate_mtx);
  g_gate_open = false;
}

// Lets every hanging open go on and waits until they have.
void open_gate() {
  {
    std::lock_guard<std::mutex> lock(g_gate_mtx);
    g_gate_open = true;
  }
  g_gate_cv.notify_all();
  while (g_hung.load() != 0) std::this_thread::yield();
}

TEST_F(Scan, AHangingProtectedFolderIsGivenUpOnceForItsArea) {
  TempTree t;
  t.dir("Documents/a");
  t.dir("Documents/b");
  t.dir("Library/Containers/app");
  t.file("Documents/a/f");
  t.file("Library/Containers/app/g");
  HomeGuard home(t.root());
  close_gate();
  g_hang_in = "/Documents/";
  g_opened_containers = 0;
  vtl::test_hooks().open_dir = hanging_open;
  vtl::test_hooks().probe_limit_ms = 100;  // instead of 8 s

  Scanned s;
  ASSERT_EQ(s.scan({t.root()}), 0);
  EXPECT_EQ(vtl_index_blocked(s.idx), 1u);
  std::string first = vtl_index_blocked_path(s.idx);
  EXPECT_TRUE(first == t.path("Documents/a") || first == t.path("Documents/b")) << first;
  EXPECT_EQ(vtl_index_denied(s.idx), 0u);
  EXPECT_EQ(s.find(t.path("Documents/a/f")), -1);
  // The other area is still probed and read.
  EXPECT_GE(s.find(t.path("Library/Containers/app/g")), 0);
  EXPECT_EQ(g_opened_containers.load(), 1);
  // Only one open was left hanging: the second folder was passed over.
  EXPECT_EQ(g_hung.load(), 1);

  // Release the abandoned probe; it frees its own job.
  open_gate();
}

TEST_F(Scan, PersonalFoldersFollowTheUsersXdgNames) {
  // A German desktop: the documents folder is "Dokumente", so a hang inside
  // it is a protected area's hang, while "Documents" is an ordinary folder.
  TempTree t;
  t.dir(".config");
  {
    std::ofstream dirs(t.path(".config/user-dirs.dirs"));
    dirs << "# written by xdg-user-dirs-update\n"
            "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
            "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
  }
  t.dir("Dokumente/a");
  t.file("Dokumente/a/f");
  t.dir("Documents/plain");
  t.file("Documents/plain/g");
  HomeGuard home(t.root());
  close_gate();
  g_hang_in = "/Dokumente/";
  vtl::test_hooks().open_dir = hanging_open;
  vtl::test_hooks().probe_limit_ms = 100;

  Scanned s;
  ASSERT_EQ(s.scan({t.root()}), 0);
  EXPECT_EQ(vtl_index_blocked(s.idx), 1u);
  EXPECT_EQ(std::string(vtl_index_blocked_path(s.idx)), t.path("Dokumente/a"));
  EXPECT_GE(s.find(t.path("Documents/plain/g")), 0);
  open_gate();
  g_hang_in = "/Documents/";
}

TEST_F(Scan, CancelReturnsWhileAFolderOpenHangs) {
  // The hanging open stays blocked until the scan has returned: a walk that
  // waited for it would never come back.
  TempTree t;
  t.dir("Documents/a");
  t.file("Documents/a/f");
  HomeGuard home(t.root());
  close_gate();
  g_hang_in = "/Documents/";
  vtl::test_hooks().open_dir = hanging_open;  // the normal 8 s limit

  int32_t cancel = 0;
  std::thread canceller([&cancel] {
    while (g_hung.load() == 0) std::this_thread::yield();
    __atomic_store_n(&cancel, 1, __ATOMIC_RELAXED);
  });
  Scanned s;
  EXPECT_EQ(s.scan({t.root()}, nullptr, nullptr, &cancel), 1);
  EXPECT_EQ(g_hung.load(), 1);  // still hanging
  EXPECT_EQ(vtl_index_blocked(s.idx), 0u);  // a cancel is not a time-out
  canceller.join();
  open_gate();
}

TEST_F(Scan, ManyProbedFoldersAreReadAndCountedOnce) {
  // Every folder inside a personal folder near the top goes through a probe;
  // the probes share their threads and each one's result comes back whole.
  TempTree t;
  for (int a = 0; a < 40; ++a) {
    std::string d = "Downloads/d" + std::to_string(a);
    t.dir(d + "/inner");
    t.file(d + "/f");
    t.file(d + "/inner/g");
  }
  HomeGuard home(t.root());
  Scanned s;
  ASSERT_EQ(s.scan({t.root()}), 0);
  EXPECT_EQ(vtl_index_count(s.idx), 1u + 40 * 4);
  EXPECT_EQ(vtl_index_blocked(s.idx), 0u);
  EXPECT_GE(s.find(t.path("Downloads/d39/inner/g")), 0);
}

}  // namespace

namespace {

// The folder entries that vtl_index_dir_is_root names, in order.
std::vector<std::string> rootEntries(const vtl_index *idx) {
  std::vector<std::string> out;
  for (uint64_t d = 0; d < vtl_index_dir_count(idx); ++d)
    if (vtl_index_dir_is_root(idx, d)) out.push_back(vtl_index_dir_path(idx, d));
  return out;
}

}  // namespace

TEST_F(Scan, RootEntriesAreTheRootsAsScannedMissingAndNestedOnesIncluded) {
  TempTree t;
  t.file("a/x/one.txt");
  t.file("a/two.txt");
  t.file("c/three.txt");
  Scanned s;
  // A trailing "/" is dropped, a missing root still gets its entry, a root
  // inside another one is a root of its own, and an empty root is skipped.
  ASSERT_EQ(s.scan({t.path("a") + "/", t.path("missing"), t.path("a/x"), "", t.path("c")}), 0);
  EXPECT_EQ(rootEntries(s.idx),
            (std::vector<std::string>{t.path("a"), t.path("missing"), t.path("a/x"), t.path("c")}));

  // The file keeps them.
  const std::string file = t.path("index.vtl");
  ASSERT_EQ(vtl_index_save(s.idx, file.c_str()), 0);
  vtl_index *loaded = vtl_index_load(file.c_str());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(rootEntries(loaded), rootEntries(s.idx));
  vtl_index_free(loaded);
}
