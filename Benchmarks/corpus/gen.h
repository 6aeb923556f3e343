// The corpus generator's core: folders being filled, the entry budget, and
// the writer that puts files, folders and links on disk.
//
// A tree is described by "kinds": functions that fill one folder with
// exactly the number of entries (files, folders and links below it) they are
// handed. A kind spends part of that budget on entries of its own and splits
// the rest among subfolders, which are filled by their own kinds. Because
// every kind spends its budget exactly, the whole tree has exactly the
// requested number of entries, and because every random choice comes from
// one sequential generator, the same seed gives the same tree.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "rng.h"

namespace corpus {

// A span of modification times, seconds since 1970.
struct Window {
  int64_t lo;
  int64_t hi;
};

// What a project folder passes down to its subfolders.
enum class Lang : uint8_t { None, C, Cpp, Rust, Python, Js, Ts, Go, Java, Shell, Web };

struct Dir {
  int fd = -1;                 // open directory, -1 in a dry run
  std::string path;            // for error messages
  int depth = 0;               // levels below the corpus root (the root is 0)
  int rel = 0;                 // levels below the folder where the current kind began
  Window when{0, 0};           // modification times of what is made inside
  int64_t newest = 0;          // newest time given to anything inside; 0 for none
  uint32_t seq = 0;            // counter for numbered file names
  uint32_t nsub = 0;           // subfolders made so far
  uint32_t salt = 0;           // per-folder random value for name permutations
  Lang lang = Lang::None;
  std::unordered_set<std::string> names;
};

class Gen;
using Kind = std::function<void(Gen &, Dir &, uint64_t budget)>;
// Makes exactly one entry (a file or a link) in the folder.
using FileFn = std::function<void(Gen &, Dir &)>;

struct Child {
  std::string name;
  Kind kind;              // fills the new folder; empty: the folder stays empty
  uint64_t weight = 1;    // share of the budget left after every `want`
  uint64_t want = 0;      // entries it gets first, before the weighted split
};

using SubFn = std::function<Child(Gen &, Dir &)>;

// A self-similar folder: some files, some subfolders of the same shape (or
// of another kind when `sub` says so), flat from `levels` down.
struct Shape {
  FileFn file;
  SubFn sub;              // a Child whose kind is empty continues this shape
  uint32_t files;         // typical number of files directly in a folder
  uint32_t dirs;          // typical number of subfolders
  uint32_t levels;        // levels below the kind's first folder that still branch
  uint32_t maxDirs = 0;   // cap on subfolders per folder; 0 for none
};

struct Totals {
  uint64_t files = 0;
  uint64_t dirs = 0;
  uint64_t links = 0;
  int deepest = 0;           // depth of the deepest entry below the root
  uint64_t widest = 0;       // most entries directly in one folder
  uint64_t empty = 0;        // folders left empty
};

// The oldest and newest modification times the corpus uses.
inline constexpr Window kAllTime{1325376000, 1748736000};  // 2012-01-01 .. 2025-06-01

// Beyond this depth folders are filled with files only, so no chance
// combination of deep kinds can run away.
inline constexpr int kMaxDepth = 24;

class Gen {
 public:
  Gen(uint64_t seed, bool dryRun) : rng(seed), dry_(dryRun) {}

  Rng rng;

  // Opens the corpus root (which must exist and be empty), fills it with
  // `budget` entries by `kind`, and stamps its time.
  void run(const std::string &root, uint64_t budget, const Kind &kind);

  const Totals &totals() const { return totals_; }

  // ---- Entries: each makes one entry and so spends one unit of budget. ----

  // A regular file of `size` bytes (sparse: no data is written).
  void file(Dir &d, std::string name, uint64_t size);
  void file(Dir &d, std::string name, uint64_t size, int64_t mtime);
  // A symbolic link holding `target`, which need not exist.
  void link(Dir &d, std::string name, const std::string &target);

  // ---- Structure: these spend exactly the budget they are given. ----------

  // Makes the children in order (as many as the budget allows, one entry
  // each), then hands out the rest: first each child's `want`, then the
  // remainder in proportion to the weights (to the first child when no
  // weight is set).
  void children(Dir &d, uint64_t budget, std::vector<Child> kids);

  // Makes `n` subfolders (fewer if the budget is smaller) named and typed by
  // `sub`, and splits the rest of the budget among them with skewed weights.
  void subdirs(Dir &d, uint64_t budget, uint64_t n, const SubFn &sub);

  // Makes `budget` entries with `f`, all directly in `d`.
  void flat(Dir &d, uint64_t budget, const FileFn &f);

  // Fills `d` after `shape`.
  void fill(Dir &d, uint64_t budget, const Shape &shape);

  // A chain of nested folders named `names`, the innermost filled by `kind`.
  void chain(Dir &d, uint64_t budget, const std::vector<std::string> &names, const Kind &kind);

  // Makes a file named `name` if the budget allows, spending one unit.
  bool put(Dir &d, uint64_t &budget, std::string name, uint64_t size);
  bool putLink(Dir &d, uint64_t &budget, std::string name, const std::string &target);

  // ---- Times. --------------------------------------------------------------
  int64_t timeIn(const Window &w) { return w.lo + static_cast<int64_t>(rng.below(static_cast<uint64_t>(w.hi - w.lo) + 1)); }
  // A random part of `w`, between an eighth and all of it.
  Window narrow(const Window &w);

  // Splits `total` into `n` skewed shares that add up to `total`.
  std::vector<uint64_t> split(uint64_t total, uint64_t n);

 private:
  Dir openDir(Dir &parent, std::string name, const Window &when);
  void closeDir(Dir &parent, Dir &child);
  void enter(Dir &parent, const Child &c, uint64_t budget, const Shape *shape);
  std::string unique(Dir &d, std::string name);
  void noteEntry(Dir &d);
  [[noreturn]] void fail(const std::string &path, const char *what);

  bool dry_;
  Totals totals_;
};

}  // namespace corpus
