// The index file: round trips, refused files and failed saves.
#include "internal.h"
#include "vtl_core.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tree.h"

namespace {

std::string read_bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const std::string &path, const std::string &data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

// A small scanned index saved to `file`.
std::string saved_index(const TempTree &t, const std::string &file) {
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
  EXPECT_EQ(vtl_index_save(idx, file.c_str()), 0);
  vtl_index_free(idx);
  return read_bytes(file);
}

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
  uint32_t main_cpp = 0;
  while (main_cpp < 3 && t.path("src/main.cpp") != vtl_index_path(idx, main_cpp)) ++main_cpp;
  ASSERT_LT(main_cpp, 3u);
  EXPECT_EQ(vtl_index_size(idx, main_cpp), 120u);
  EXPECT_EQ(vtl_index_mtime(idx, main_cpp), 1500000000);
  EXPECT_EQ(idx->names_cap, idx->names_len + 1);
  ASSERT_EQ(vtl_index_save(idx, b.c_str()), 0);
  EXPECT_EQ(read_bytes(b), first);
  EXPECT_EQ(first.size(), 56 + 3 * 24 + 2 * 16 + idx->names_len + idx->dpaths_len);
  EXPECT_EQ(first.substr(0, 8), std::string("VTLIDX\x03\x00", 8));

  // Two loads give independent handles.
  vtl_index *again = vtl_index_load(a.c_str());
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again->recs, idx->recs);
  vtl_index_free(again);
  vtl_index_free(idx);
}

TEST(IndexFile, IsReadableByItsOwnerOnly) {
  TempTree t;
  std::string f = t.path("i.vtl");
  write_bytes(f + ".tmp", "stale");
  chmod((f + ".tmp").c_str(), 0666);
  saved_index(t, f);
  struct stat st;
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(access((f + ".tmp").c_str(), F_OK), 0);
}

TEST(IndexFile, AnEmptyHandleIsJustTheHeader) {
  TempTree t;
  std::string f = t.path("e.vtl");
  vtl_index *idx = vtl_index_new();
  ASSERT_EQ(vtl_index_save(idx, f.c_str()), 0);
  vtl_index_free(idx);
  std::string bytes = read_bytes(f);
  ASSERT_EQ(bytes.size(), 56u);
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
  memcpy(&names_len, &good[40], 8);
  const size_t dpaths = names + names_len;

  using Damage = std::function<void(std::string &)>;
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
    std::string bytes = good;
    damage(bytes);
    write_bytes(f, bytes);
    vtl_index *idx = vtl_index_load(f.c_str());
    EXPECT_EQ(idx, nullptr) << what;
    vtl_index_free(idx);
  }
  EXPECT_EQ(vtl_index_load(t.path("missing.vtl").c_str()), nullptr);
  EXPECT_EQ(vtl_index_load(t.root().c_str()), nullptr);  // a folder
  EXPECT_EQ(vtl_index_load(nullptr), nullptr);
}

TEST(IndexFile, ToleratedContentStillLoads) {
  TempTree t;
  std::string good = saved_index(t, t.path("good.vtl"));
  const size_t recs = 56;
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
    vtl_index *idx = vtl_index_load(f.c_str());
    EXPECT_NE(idx, nullptr) << what;
    if (idx) {
      EXPECT_EQ(vtl_index_count(idx), 3u) << what;
    }
    vtl_index_free(idx);
  }
}

TEST(IndexFile, AFailedSaveKeepsTheOldFile) {
  TempTree t;
  std::string f = t.path("i.vtl");
  std::string old = saved_index(t, f);
  vtl_index *idx = vtl_index_new();

  EXPECT_EQ(vtl_index_save(nullptr, f.c_str()), -1);
  EXPECT_EQ(vtl_index_save(idx, nullptr), -1);
  // The temporary name is taken by a folder: it cannot be created.
  mkdir((f + ".tmp").c_str(), 0755);
  EXPECT_EQ(vtl_index_save(idx, f.c_str()), -2);
  rmdir((f + ".tmp").c_str());
  // The final name is a folder with something in it: the rename fails.
  std::string d = t.dir("taken");
  t.file("taken/x");
  EXPECT_EQ(vtl_index_save(idx, d.c_str()), -4);
  EXPECT_NE(access((d + ".tmp").c_str(), F_OK), 0);
  // A folder that does not exist: nothing is created.
  EXPECT_EQ(vtl_index_save(idx, t.path("nowhere/i.vtl").c_str()), -2);
  EXPECT_NE(access(t.path("nowhere").c_str(), F_OK), 0);
  EXPECT_EQ(read_bytes(f), old);
  vtl_index_free(idx);

  // A write that fails part-way (file size limit) reports -3 in a child.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {100, 100};
    setrlimit(RLIMIT_FSIZE, &lim);
    vtl_index *big = vtl_index_load(f.c_str());
    int rc = vtl_index_save(big, f.c_str());
    bool tmp_gone = access((f + ".tmp").c_str(), F_OK) != 0;
    _exit(rc == -3 && tmp_gone ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_bytes(f), old);
}

}  // namespace
