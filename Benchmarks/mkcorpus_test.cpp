// mkcorpus writes the same tree for the same seed and count, with exactly
// the entries asked for, sparse files, and the awkward names and links the
// benchmarks rely on.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Runs the generator as a separate process in throwaway folders and judges it by what it left on
// disk. The walk flattens a tree into records and the listing sorts them by path, since readdir
// promises no order; two trees then compare as plain vectors, covering name, type, size,
// whole-second time and link target. Each run targets a "tree" folder below a temporary one,
// because the generator accepts only a missing or empty destination.
struct Entry {
  std::string path;  // relative to the corpus root, raw bytes
  char type;         // 'f' file, 'd' folder, 'l' link
  long long size;
  long long mtime;
  std::string target;  // link target
  bool operator==(const Entry &) const = default;
};

class TempDir {
 public:
  TempDir() {
    const char *base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/mkcorpus-test-XXXXXX";
    // mkdtemp rewrites the trailing XXXXXX in place, so tmpl holds the real name only after the
    // call. On failure the path stays empty, which the destructor takes as nothing to remove.
    path_ = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
  }
  ~TempDir() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

// Returns the exit code, or -1 when the command did not exit normally. Single quotes keep spaces
// in an argument intact, so an argument must not contain a single quote itself.
int runMkcorpus(const std::vector<std::string> &args) {
  std::string cmd = MKCORPUS_PATH;
  for (const std::string &a : args) cmd += " '" + a + "'";
  cmd += " >/dev/null 2>&1";
  const int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `rel` is empty for the root and otherwise starts with '/', so root + rel needs no separator. A
// failed ASSERT leaves only the current call; callers carry on with the entries gathered so far.
void walk(const std::string &root, const std::string &rel, std::vector<Entry> &out) {
  DIR *dir = ::opendir((root + rel).c_str());
  ASSERT_NE(dir, nullptr) << root + rel;
  while (const dirent *e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string childRel = rel + "/" + name;
    struct stat st {};
    // lstat describes the link itself: dangling links still get listed, and the recursion never
    // follows a link out of the tree or round a cycle.
    ASSERT_EQ(::lstat((root + childRel).c_str(), &st), 0) << childRel;
    Entry entry{childRel, '?', static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtime), ""};
    if (S_ISLNK(st.st_mode)) {
      char buf[4096];
      const ssize_t n = ::readlink((root + childRel).c_str(), buf, sizeof buf);
      entry.type = 'l';
      // readlink adds no terminating NUL, so the returned length sets the end of the target.
      entry.target.assign(buf, n > 0 ? static_cast<size_t>(n) : 0);
    } else if (S_ISDIR(st.st_mode)) {
      entry.type = 'd';
      // A folder's own size depends on the file system, so it is zeroed to keep equal trees equal.
      entry.size = 0;
    } else {
      entry.type = 'f';
      EXPECT_EQ(st.st_blocks, 0) << "not sparse: " << childRel;
    }
    out.push_back(entry);
    if (entry.type == 'd') walk(root, childRel, out);
  }
  ::closedir(dir);
}

std::vector<Entry> listing(const std::string &root) {
  std::vector<Entry> out;
  walk(root, "", out);
  std::sort(out.begin(), out.end(), [](const Entry &a, const Entry &b) { return a.path < b.path; });
  return out;
}

// Checks only the pattern of lead and continuation bytes, not the code point ranges.
bool validUtf8(const std::string &s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // 0xC3 >> 5 is 0x6, giving length 2; 0xFF or a stray 0x80 matches no lead pattern and gives 0,
    // which is rejected.
    const size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

struct Case {
  const char *seed;
  const char *entries;
};

TEST(Mkcorpus, same_seed_and_count_give_the_same_tree_with_exactly_that_many_entries) {
  const Case cases[] = {{"1", "0"}, {"1", "7"}, {"1", "3000"}, {"42", "5000"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("seed ") + c.seed + ", entries " + c.entries);
    TempDir a, b;
    ASSERT_FALSE(a.path().empty());
    ASSERT_EQ(runMkcorpus({"--seed", c.seed, "--entries", c.entries, a.path() + "/tree"}), 0);
    ASSERT_EQ(runMkcorpus({"--seed", c.seed, "--entries", c.entries, b.path() + "/tree"}), 0);
    const std::vector<Entry> first = listing(a.path() + "/tree");
    EXPECT_EQ(first.size(), std::stoull(c.entries));
    EXPECT_TRUE(first == listing(b.path() + "/tree"));
  }
}

TEST(Mkcorpus, another_seed_gives_another_tree) {
  TempDir a, b;
  ASSERT_EQ(runMkcorpus({"--seed", "1", "--entries", "2000", a.path() + "/tree"}), 0);
  ASSERT_EQ(runMkcorpus({"--seed", "2", "--entries", "2000", b.path() + "/tree"}), 0);
  EXPECT_FALSE(listing(a.path() + "/tree") == listing(b.path() + "/tree"));
}

TEST(Mkcorpus, tree_has_the_names_and_links_search_tools_must_cope_with) {
  TempDir t;
  const std::string root = t.path() + "/tree";
  ASSERT_EQ(runMkcorpus({"--seed", "1", "--entries", "20000", root}), 0);
  const std::vector<Entry> all = listing(root);
  auto any = [&](auto pred) { return std::any_of(all.begin(), all.end(), pred); };
  auto named = [](const Entry &e) { return e.path.substr(e.path.rfind('/') + 1); };
  // stat follows links, so a link to a folder counts as a folder here.
  auto isDir = [&](const std::string &p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  };
  // The tails start with '/', so the last component must match whole: "/node_modules" does not
  // match "/my_node_modules".
  auto dirEndsWith = [&](const char *tail) {
    return any([&](const Entry &e) { return e.type == 'd' && e.path.ends_with(tail); });
  };

  EXPECT_TRUE(dirEndsWith("/.git/objects"));
  EXPECT_TRUE(dirEndsWith("/node_modules"));
  EXPECT_TRUE(dirEndsWith("/node_modules/.cache"));
  EXPECT_TRUE(dirEndsWith("/__pycache__"));
  EXPECT_TRUE(dirEndsWith("/site-packages"));
  EXPECT_TRUE(dirEndsWith("/.cache"));
  EXPECT_TRUE(any([&](const Entry &e) { return !validUtf8(e.path); })) << "no invalid UTF-8 name";
  EXPECT_TRUE(any([&](const Entry &e) {
    // Tests the name alone, so an invalid parent folder name does not rule out a valid child.
    const std::string n = named(e);
    return validUtf8(n) && std::any_of(n.begin(), n.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  })) << "no non-ASCII UTF-8 name";
  EXPECT_TRUE(any([&](const Entry &e) { return named(e).find(' ') != std::string::npos; }));
  // Links to folders, and dangling links.
  EXPECT_TRUE(any([&](const Entry &e) {
    // A relative target is resolved from the link's own folder: "/a/ln" with target "../b" is
    // looked up as root + "/a/../b".
    return e.type == 'l' && e.target[0] != '/' && isDir(root + e.path.substr(0, e.path.rfind('/')) + "/" + e.target);
  }));
  EXPECT_TRUE(any([&](const Entry &e) {
    struct stat st {};
    return e.type == 'l' && ::stat((root + e.path).c_str(), &st) != 0;
  }));
  // Depth: a typical path is several levels down, a few much deeper.
  size_t deepest = 0;
  // Paths start with '/', so the number of slashes is the depth: "/a/b" counts 2.
  for (const Entry &e : all) deepest = std::max<size_t>(deepest, std::count(e.path.begin(), e.path.end(), '/'));
  EXPECT_GE(deepest, 14u);
}

TEST(Mkcorpus, refuses_a_folder_that_is_not_empty) {
  TempDir t;
  ASSERT_EQ(runMkcorpus({"--entries", "10", t.path() + "/tree"}), 0);
  EXPECT_NE(runMkcorpus({"--entries", "10", t.path() + "/tree"}), 0);
  // Uses a destination that does not exist yet, so the refusal comes from the count "x" and not
  // from a filled folder.
  EXPECT_NE(runMkcorpus({"--entries", "x", t.path() + "/other"}), 0);
}

}  // namespace
