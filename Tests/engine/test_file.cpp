// The index file: round trips, refused files and failed saves.
#include "index_builder.h"
#include "internal.h"
#include "vtl_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <dirent.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tree.h"

namespace {

// A file that cannot be opened yields an empty string, not an error, so callers notice a missing
// file through the size or content they compare.
std::string read_bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream closes on return, so the bytes are in the file before a loader opens it.
void write_bytes(const std::string &path, const std::string &data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

// A small scanned index saved to `file`.
std::string saved_index(const TempTree &t, const std::string &file) {
  // Only src is scanned, so README.md stays out of the index. The scan gives 3 records (main.cpp,
  // the folder lib and util.h) and 2 folder entries (src and src/lib); the sizes and offsets in
  // the tests below count on exactly these.
  t.dir("src/lib");
  t.file("src/main.cpp", 120, 1500000000);
  t.file("src/lib/util.h", 40);
  t.file("README.md", 7);
  vtl_index *idx = vtl_index_new();
  std::string src = t.path("src");
  const char *roots[] = {src.c_str()};
  vtl_index_scan(idx, roots, 1, nullptr, nullptr, nullptr);
  // Padding bytes travel through the file unchanged.
  idx->dirs[0].pad[1] = 0x5A;
  // EXPECT rather than ASSERT, because the fatal form returns without a value and cannot be used
  // in a function that returns a string.
  EXPECT_EQ(vtl_index_save(idx, file.c_str()), 0);
  vtl_index_free(idx);
  return read_bytes(file);
}

// Both ways of opening an index file: read into memory, or mapped.
struct Loader {
  const char *name;
  vtl_index *(*open)(const char *);
};
// Tests loop over this table so that both ways of opening are held to the same rules about what is
// refused and what is accepted.
const Loader kLoaders[] = {{"load", vtl_index_load}, {"map", vtl_index_map}};

// Callers name T explicitly because it sets the width of the field: put<uint32_t> writes 4 bytes
// where a plain literal might have another size. The bytes at..at + sizeof(T) - 1 must already
// exist, since the string is not grown.
template <typename T>
void put(std::string &bytes, size_t at, T value) {
  memcpy(&bytes[at], &value, sizeof value);
}

TEST(IndexFile, SaveLoadSaveIsByteIdentical) {
  TempTree t;
  std::string a = t.path("a.vtl"), b = t.path("b.vtl");
  std::string first = saved_index(t, a);
  vtl_index *idx = vtl_index_load(a.c_str());
  ASSERT_NE(idx, nullptr);
  EXPECT_EQ(vtl_index_count(idx), 3u);
  // The position of main.cpp among the records is not assumed, so it is looked up by path;
  // reaching 3 means it was not found.
  uint32_t main_cpp = 0;
  while (main_cpp < 3 && t.path("src/main.cpp") != vtl_index_path(idx, main_cpp)) ++main_cpp;
  ASSERT_LT(main_cpp, 3u);
  EXPECT_EQ(vtl_index_size(idx, main_cpp), 120u);
  EXPECT_EQ(vtl_index_mtime(idx, main_cpp), 1500000000);
  // A load gives the name pool room for its content and one byte more.
  EXPECT_EQ(idx->names_cap, idx->names_len + 1);
  ASSERT_EQ(vtl_index_save(idx, b.c_str()), 0);
  EXPECT_EQ(read_bytes(b), first);
  // Header, 3 records of 24 bytes and 2 folder entries of 16 make 56 + 72 + 32 = 160 bytes; the
  // two pools follow with nothing between or after them.
  EXPECT_EQ(first.size(), 56 + 3 * 24 + 2 * 16 + idx->names_len + idx->dpaths_len);
  // The length 8 is given because the magic ends in a NUL, which a string built from the bare
  // literal would drop.
  EXPECT_EQ(first.substr(0, 8), std::string("VTLIDX\x03\x00", 8));

  // Two loads give independent handles.
  vtl_index *again = vtl_index_load(a.c_str());
  ASSERT_NE(again, nullptr);
  // The first handle is still open here, so equal pointers could only mean shared arrays.
  EXPECT_NE(again->recs, idx->recs);
  vtl_index_free(again);
  vtl_index_free(idx);
}

// Each case maps the same saved file, applies one kind of change and checks that the handle has
// let go of the mapping. As each starts again from 3 records, a count of 4 also shows that the
// earlier changes did not reach the file.
TEST(IndexFile, AMappedIndexTakesChangesOnArraysOfItsOwn) {
  TempTree t;
  const std::string f = t.path("m.vtl");
  saved_index(t, f);
  // Made after the save, so the file does not know it: re-index and update must find it in
  // src/lib, giving 3 + 1 = 4. The scan case gets its fourth record from other/x.txt instead,
  // which shows that a scan adds to what the index holds.
  t.file("src/lib/new.h", 9);
  const std::string lib = t.path("src/lib"), other = t.path("other");
  t.dir("other");
  t.file("other/x.txt");
  const char *dirs[] = {lib.c_str()};
  const char *roots[] = {other.c_str()};
  const struct {
    const char *what;
    std::function<void(vtl_index *)> change;
    uint64_t count;
  } cases[] = {
      {"re-index", [&](vtl_index *idx) { EXPECT_GT(vtl_index_reindex_dirs(idx, dirs, 1), 0); }, 4},
      {"scan", [&](vtl_index *idx) { EXPECT_EQ(vtl_index_scan(idx, roots, 1, nullptr, nullptr, nullptr), 0); }, 4},
      {"update", [&](vtl_index *idx) {
         vtl_update u{};
         u.dirs = dirs;
         u.ndirs = 1;
         EXPECT_GT(vtl_index_update(idx, &u), 0);
       }, 4},
  };
  for (const auto &c : cases) {
    vtl_index *idx = vtl_index_map(f.c_str());
    ASSERT_NE(idx, nullptr);
    c.change(idx);
    EXPECT_EQ(idx->map, nullptr) << c.what;
    EXPECT_EQ(vtl_index_count(idx), c.count) << c.what;
    // util.h matches in every case, so this search has to read names that came from the file after
    // the mapping is gone.
    vtl_query q = make_query("h");
    EXPECT_FALSE(run(idx, q).empty()) << c.what;
    vtl_index_free(idx);
  }
}

TEST(IndexFile, IsReadableByItsOwnerOnly) {
  TempTree t;
  std::string f = t.path("i.vtl");
  saved_index(t, f);
  struct stat st;
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(IndexFile, AnEmptyHandleIsJustTheHeader) {
  TempTree t;
  std::string f = t.path("e.vtl");
  vtl_index *idx = vtl_index_new();
  ASSERT_EQ(vtl_index_save(idx, f.c_str()), 0);
  vtl_index_free(idx);
  std::string bytes = read_bytes(f);
  ASSERT_EQ(bytes.size(), 56u);
  // From offset 24 on, the header holds four 8-byte sizes: records, folders, name pool and folder
  // pool. All are zero here, 56 - 24 = 32 bytes.
  EXPECT_EQ(bytes.substr(24), std::string(32, '\0'));
  idx = vtl_index_load(f.c_str());
  ASSERT_NE(idx, nullptr);
  EXPECT_EQ(vtl_index_count(idx), 0u);
  vtl_index_free(idx);
}

TEST(IndexFile, EveryDamagedFileIsRefused) {
  TempTree t;
  std::string good = saved_index(t, t.path("good.vtl"));
  // Layout of this file: header, 3 records, 2 folder entries, the pools.
  const size_t recs = 56, dirs = recs + 3 * 24, names = dirs + 2 * 16;
  uint64_t names_len;
  // The name pool's length stands at offset 40 of the header; the folder pool begins that many
  // bytes after offset 160, where the names start.
  memcpy(&names_len, &good[40], 8);
  const size_t dpaths = names + names_len;

  using Damage = std::function<void(std::string &)>;
  // Each case spoils one thing in an otherwise good file. The huge counts are chosen to wrap: 2^62
  // records of 24 bytes come to 0 in 64 bits, and 2^61 - 1 folders of 16 bytes act like -16, so a
  // check on the product alone would let them pass. In a record the name offset is at +0 and the
  // parent at +4; in a folder entry the path offset is at +0, its length at +4 and the parent at
  // +8. Parent 2 is the first bad one, as the folders are 0 and 1.
  const std::pair<const char *, Damage> cases[] = {
      {"empty file", [](std::string &b) { b.clear(); }},
      {"short header", [](std::string &b) { b.resize(40); }},
      {"cut in the records", [&](std::string &b) { b.resize(recs + 30); }},
      {"cut in the folder entries", [&](std::string &b) { b.resize(dirs + 5); }},
      {"cut in the name pool", [&](std::string &b) { b.resize(names + 3); }},
      {"cut in the folder pool", [&](std::string &b) { b.resize(b.size() - 1); }},
      {"seventh magic byte", [](std::string &b) { b[6] = 0x04; }},
      {"eighth magic byte", [](std::string &b) { b[7] = 0x01; }},
      {"record size", [](std::string &b) { put<uint32_t>(b, 8, 32); }},
      {"entry size", [](std::string &b) { put<uint32_t>(b, 12, 8); }},
      {"format constant", [](std::string &b) { put<uint32_t>(b, 16, 3); }},
      {"record count overflows", [](std::string &b) { put<uint64_t>(b, 24, 1ull << 62); }},
      {"record count past the file", [](std::string &b) { put<uint64_t>(b, 24, 1000); }},
      {"folder count overflows", [](std::string &b) { put<uint64_t>(b, 32, ~0ull / 8); }},
      {"pool size past the file", [](std::string &b) { put<uint64_t>(b, 48, ~0ull - 10); }},
      {"name offset past the pool", [&](std::string &b) { put<uint32_t>(b, recs + 24, 100000); }},
      {"name offsets not increasing", [&](std::string &b) { put<uint32_t>(b, recs + 48, 0); }},
      {"record parent past the folders", [&](std::string &b) { put<uint32_t>(b, recs + 4, 2); }},
      {"folder parent past the folders", [&](std::string &b) { put<uint32_t>(b, dirs + 16 + 8, 7); }},
      {"folder path past the pool", [&](std::string &b) { put<uint32_t>(b, dirs + 4, 10000); }},
      {"folder path without its NUL", [&](std::string &b) { put<uint32_t>(b, dirs + 4, 1); }},
      {"folder offsets not increasing", [&](std::string &b) { put<uint32_t>(b, dirs + 16, 0); }},
      {"name pool not terminated", [&](std::string &b) { b[dpaths - 1] = 'x'; }},
      {"folder pool not terminated", [&](std::string &b) { b[b.size() - 1] = 'x'; }},
  };
  std::string f = t.path("bad.vtl");
  for (const auto &[what, damage] : cases) {
    // A fresh copy for each case, so that damage does not pile up and a refusal can be traced to
    // the one change named.
    std::string bytes = good;
    damage(bytes);
    write_bytes(f, bytes);
    for (const Loader &l : kLoaders) {
      vtl_index *idx = l.open(f.c_str());
      EXPECT_EQ(idx, nullptr) << what << " (" << l.name << ")";
      // Matters only when a damaged file was accepted against expectation: the handle is then
      // released and the loop goes on to the next case.
      vtl_index_free(idx);
    }
  }
  for (const Loader &l : kLoaders) {
    EXPECT_EQ(l.open(t.path("missing.vtl").c_str()), nullptr) << l.name;
    EXPECT_EQ(l.open(t.root().c_str()), nullptr) << l.name;  // a folder
    EXPECT_EQ(l.open(nullptr), nullptr) << l.name;
  }
}

TEST(IndexFile, ToleratedContentStillLoads) {
  TempTree t;
  std::string good = saved_index(t, t.path("good.vtl"));
  const size_t recs = 56;
  // The counterpart of the refused cases: 0xFFFFFFFF is accepted as parent or name offset where 2
  // or 100000 is not, because it marks "none". A deleted record keeps its place, so the count
  // stays 3 in all cases.
  const std::pair<const char *, std::function<void(std::string &)>> cases[] = {
      {"bytes after the folder pool", [](std::string &b) { b += "trailing garbage"; }},
      {"reserved header field", [](std::string &b) { put<uint32_t>(b, 20, 0xDEADBEEF); }},
      {"record without a parent", [&](std::string &b) { put<uint32_t>(b, recs + 4, 0xFFFFFFFF); }},
      {"deleted record", [&](std::string &b) { put<uint32_t>(b, recs + 24, 0xFFFFFFFF); }},
  };
  std::string f = t.path("ok.vtl");
  for (const auto &[what, change] : cases) {
    std::string bytes = good;
    change(bytes);
    write_bytes(f, bytes);
    for (const Loader &l : kLoaders) {
      vtl_index *idx = l.open(f.c_str());
      EXPECT_NE(idx, nullptr) << what << " (" << l.name << ")";
      if (idx) {
        EXPECT_EQ(vtl_index_count(idx), 3u) << what << " (" << l.name << ")";
      }
      vtl_index_free(idx);
    }
  }
}

// The names in a folder, sorted.
std::vector<std::string> names_in(const std::string &dir) {
  // A folder that cannot be opened gives an empty list. The result is sorted because readdir
  // promises no order and callers compare whole lists.
  std::vector<std::string> out;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) out.push_back(e->d_name);
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Runs `body` in a forked child, as an unprivileged user when the tests run
// as root; true when it returned true.
bool in_child(const std::function<bool()> &body, bool unprivileged = false) {
  // The child works on a copy of the memory, so limits, user and handles it changes do not touch
  // the test process. For the same reason a failed EXPECT inside the body would go unnoticed; the
  // body must return its verdict. Exit code 1 (body false), 2 (user not changed) and death by a
  // signal all come back as false.
  pid_t pid = fork();
  if (pid == 0) {
    // The group goes first: once the user id is dropped, the process may no longer change its
    // group.
    if (unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    // _exit skips the exit handlers and buffered output inherited from the parent, which would
    // otherwise run or be written twice.
    _exit(body() ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A save meets what a hostile or careless folder holds. The index lives in
// "db"; "victim" beside that folder stands for every file a save must not
// touch. A save that succeeds leaves its (empty) index; one that fails
// leaves the previous index, and neither leaves a temporary file.
TEST(IndexFile, SavesKeepToTheIndexFolder) {
  struct Case {
    const char *what;
    // Prepares the folder; returns the path to save to.
    std::function<std::string(const TempTree &, const std::string &f)> setup;
    // The save's result: 0 for success, -1 for a path that cannot name a file, -2 when the
    // temporary file cannot be made, -4 when the finished file cannot take the index name.
    int32_t want;
    std::vector<std::string> left;  // the "db" folder afterwards, besides i.vtl
  };
  int held = -1;  // a temporary file another save is still writing
  const Case cases[] = {
      {"a link planted at the temporary name",
       [](const TempTree &t, const std::string &f) {
         // Fixes the suffix the save tries, so that it meets the planted entry. The save must
         // still return 0 and leave the entry in place, so it has to move on to another name.
         vtl::test_hooks().tmp_suffix = "aaaaaaaa";
         t.link("db/i.vtl.tmp-aaaaaaaa", t.path("victim"));
         return f;
       },
       0, {"i.vtl.tmp-aaaaaaaa"}},
      {"a dangling link planted at the temporary name",
       [](const TempTree &t, const std::string &f) {
         vtl::test_hooks().tmp_suffix = "bbbbbbbb";
         // The link's target does not exist; a save that followed it would create "created" beside
         // db, which the comparison with `outside` below would show.
         t.link("db/i.vtl.tmp-bbbbbbbb", t.path("created"));
         return f;
       },
       0, {"i.vtl.tmp-bbbbbbbb"}},
      {"a link at the name older versions used",
       [](const TempTree &t, const std::string &f) {
         t.link("db/i.vtl.tmp", t.path("victim"));
         return f;
       },
       0, {"i.vtl.tmp"}},
      {"a folder at the temporary name",
       [](const TempTree &t, const std::string &f) {
         vtl::test_hooks().tmp_suffix = "cccccccc";
         t.dir("db/i.vtl.tmp-cccccccc");
         return f;
       },
       0, {"i.vtl.tmp-cccccccc"}},
      {"a killed save's temporary file is cleared away",
       [](const TempTree &t, const std::string &f) {
         // Nobody holds a lock on this file, which is what tells it from the running save's file
         // in the next case.
         write_bytes(t.path("db/i.vtl.tmp-k1lled00"), "stale");
         return f;
       },
       0, {}},
      {"a running save's temporary file is left alone",
       [&held](const TempTree &t, const std::string &f) {
         write_bytes(t.path("db/i.vtl.tmp-running0"), "busy");
         held = open(t.path("db/i.vtl.tmp-running0").c_str(), O_RDONLY);
         // A flock belongs to the open file, not to the process, so the save sees the lock as
         // taken even though it runs in this same process.
         flock(held, LOCK_EX);
         return f;
       },
       0, {"i.vtl.tmp-running0"}},
      {"a folder that does not exist",
       [](const TempTree &t, const std::string &) { return t.path("db/nowhere/i.vtl"); }, -2, {}},
      {"the index name taken by a folder with something in it",
       [](const TempTree &t, const std::string &) {
         t.dir("db/taken");
         t.file("db/taken/x");
         return t.path("db/taken");
       },
       -4, {"taken"}},
      {"a FIFO at the index name",
       [](const TempTree &t, const std::string &) {
         // A rename would silently replace a FIFO, so -4 with the pipe still there means that the
         // save looks at what kind of thing holds the name.
         mkfifo(t.path("db/pipe").c_str(), 0600);
         return t.path("db/pipe");
       },
       -4, {"pipe"}},
      {"a folder's path", [](const TempTree &t, const std::string &) { return t.path("db") + "/"; },
       -1, {}},
      {"an empty path", [](const TempTree &, const std::string &) { return std::string(); }, -1, {}},
  };
  for (const Case &c : cases) {
    TempTree t;
    t.dir("db");
    const std::string f = t.path("db/i.vtl");
    const std::string old = saved_index(t, f);
    write_bytes(t.path("victim"), "precious");
    // Differs from the 0600 a saved index gets, so a change of mode made through a link would show
    // up too.
    chmod(t.path("victim").c_str(), 0644);
    // Taken before the setup runs; the setups add entries only inside db, so this list must be the
    // same after the save.
    const std::vector<std::string> outside = names_in(t.root());

    const std::string target = c.setup(t, f);
    vtl_index *idx = vtl_index_new();
    EXPECT_EQ(vtl_index_save(idx, target.c_str()), c.want) << c.what;
    vtl_index_free(idx);
    // The hooks are global; without this reset the suffix of one case would carry over into the
    // next.
    vtl::test_hooks() = vtl::TestHooks{};
    // Closing the descriptor also releases the lock.
    if (held >= 0) close(held);
    held = -1;

    // The saved index is empty, so success leaves a bare 56-byte header, while the old one has 160
    // bytes and its pools. The size alone tells which of them is there.
    EXPECT_EQ(read_bytes(f).size(), c.want == 0 ? 56u : old.size()) << c.what;
    std::vector<std::string> want_left = c.left;
    want_left.push_back("i.vtl");
    std::sort(want_left.begin(), want_left.end());
    EXPECT_EQ(names_in(t.path("db")), want_left) << c.what;
    EXPECT_EQ(names_in(t.root()), outside) << c.what;
    EXPECT_EQ(read_bytes(t.path("victim")), "precious") << c.what;
    struct stat st;
    ASSERT_EQ(stat(t.path("victim").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << c.what;
  }
}

TEST(IndexFile, AFailedSaveKeepsTheOldFile) {
  TempTree t;
  std::string f = t.path("i.vtl");
  std::string old = saved_index(t, f);
  vtl_index *idx = vtl_index_new();
  EXPECT_EQ(vtl_index_save(nullptr, f.c_str()), -1);
  EXPECT_EQ(vtl_index_save(idx, nullptr), -1);
  vtl_index_free(idx);
  const std::vector<std::string> before = names_in(t.root());

  // A write that fails part-way (file size limit) reports -3.
  EXPECT_TRUE(in_child([&] {
    // By default this signal kills the process at the limit; ignored, the write fails with an
    // error the save can report.
    signal(SIGXFSZ, SIG_IGN);
    // 100 bytes hold the 56-byte header but not the 72 bytes of records after it, so the write
    // breaks off in the middle of the file.
    struct rlimit lim = {100, 100};
    setrlimit(RLIMIT_FSIZE, &lim);
    vtl_index *big = vtl_index_load(f.c_str());
    return vtl_index_save(big, f.c_str()) == -3;
  }));
  EXPECT_EQ(read_bytes(f), old);
  EXPECT_EQ(names_in(t.root()), before);

  // A folder its user may not write to: the temporary file cannot be made.
  chmod(t.root().c_str(), 0755);
  chmod(f.c_str(), 0644);
  // Root is not bound by mode bits, so under root the child switches user and 0755 is enough to
  // keep it from writing. Any other user owns the folder and needs the write bit taken away.
  if (geteuid() != 0) chmod(t.root().c_str(), 0555);
  EXPECT_TRUE(in_child(
      [&] {
        vtl_index *empty = vtl_index_new();
        return vtl_index_save(empty, f.c_str()) == -2;
      },
      true));
  EXPECT_EQ(read_bytes(f), old);
  EXPECT_EQ(names_in(t.root()), before);
}

// Two saves to one index file at the same time: every save reports
// success, and the file is always the complete index of one of them.
TEST(IndexFile, TwoWritersAtOnceLeaveOneWholeIndex) {
  TempTree t;
  const std::string f = t.path("i.vtl");
  const std::string full = saved_index(t, f);
  vtl_index *empty = vtl_index_new();
  ASSERT_EQ(vtl_index_save(empty, t.path("e.vtl").c_str()), 0);
  const std::string header = read_bytes(t.path("e.vtl"));
  // Only its bytes were needed; left there, it would spoil the folder listing checked at the end.
  unlink(t.path("e.vtl").c_str());
  vtl_index *loaded = vtl_index_load(f.c_str());
  ASSERT_NE(loaded, nullptr);

  auto writer = [&](const vtl_index *idx) {
    return in_child([&] {
      for (int k = 0; k < 40; ++k)
        if (vtl_index_save(idx, f.c_str()) != 0) return false;
      return true;
    });
  };
  // writer waits for its own child, so calling it twice in a row would run the saves one after the
  // other. The extra fork lets both sets of 40 saves overlap.
  pid_t other = fork();
  if (other == 0) _exit(writer(empty) ? 0 : 1);
  // Returns once the 40 saves of the loaded index are done; the other process may still be saving
  // during the reads below.
  bool mine = writer(loaded);
  // A reader meanwhile always finds a whole index.
  for (int k = 0; k < 40; ++k) {
    vtl_index *seen = vtl_index_load(f.c_str());
    EXPECT_NE(seen, nullptr);
    vtl_index_free(seen);
  }
  int status = 0;
  waitpid(other, &status, 0);
  EXPECT_TRUE(mine);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string now = read_bytes(f);
  // Which writer comes last is left open, but a mixture of the two files would equal neither.
  EXPECT_TRUE(now == full || now == header);
  EXPECT_EQ(names_in(t.root()), (std::vector<std::string>{"README.md", "i.vtl", "src"}));
  vtl_index_free(loaded);
  vtl_index_free(empty);
}

// Bytes read by this process so far (every read and pread counts).
uint64_t bytes_read() {
  // Where this file is missing the result is 0. Pages touched through a mapping are not counted,
  // only bytes passed through read calls.
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

// What the loader meets at the index path: it answers at once, refuses
// whatever is not a regular file, follows a link to one, and reads only
// the bytes the header declares.
TEST(IndexFile, LoadingRefusesWhatIsNotAnIndexAtOnce) {
  TempTree t;
  const std::string f = t.path("i.vtl");
  saved_index(t, f);
  // A plain open of a FIFO for reading waits for a writer, and none ever comes here, so a loader
  // that waits would hang the test.
  mkfifo(t.path("fifo").c_str(), 0600);
  t.link("link.vtl", f);
  // An index with a 2 GiB hole after it.
  const std::string sparse = t.path("sparse.vtl");
  write_bytes(sparse, read_bytes(f));
  // Growing a file this way adds zeros without storing them, so the 2 GiB cost almost no disk
  // space.
  ASSERT_EQ(truncate(sparse.c_str(), 2ll << 30), 0);
  const struct {
    const char *what;
    std::string path;
    bool loads;
  } cases[] = {
      {"a FIFO", t.path("fifo"), false},
      {"a folder", t.root(), false},
      {"a device", "/dev/null", false},
      {"an empty path", "", false},
      {"a link to an index", t.path("link.vtl"), true},
      {"a sparse tail", sparse, true},
  };
  for (const auto &c : cases) {
    for (const Loader &l : kLoaders) {
      const uint64_t before = bytes_read();
      vtl_index *idx = l.open(c.path.c_str());
      // The limit of 1 MiB leaves room for the index and for reading the counter itself, yet is
      // far below the 2 GiB tail.
      EXPECT_LT(bytes_read() - before, 1u << 20) << c.what << " (" << l.name << ")";
      EXPECT_EQ(idx != nullptr, c.loads) << c.what << " (" << l.name << ")";
      if (idx) {
        EXPECT_EQ(vtl_index_count(idx), 3u) << c.what << " (" << l.name << ")";
      }
      vtl_index_free(idx);
    }
  }

  // A file its user may not read.
  chmod(t.root().c_str(), 0755);
  chmod(f.c_str(), 0600);
  // Mode 0 shuts out even the owner. Under root the file stays at 0600 and the child, running as
  // another user, is refused.
  if (geteuid() != 0) chmod(f.c_str(), 0);
  EXPECT_TRUE(in_child(
      [&] {
        errno = 0;
        bool loaded = vtl_index_load(f.c_str()) == nullptr && errno == EACCES;
        // Cleared again so that the EACCES left by the load cannot pass for one set by the map.
        errno = 0;
        return loaded && vtl_index_map(f.c_str()) == nullptr && errno == EACCES;
      },
      true));
}

}  // namespace
