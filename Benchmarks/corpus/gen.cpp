#include "gen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace corpus {

namespace {

timespec stamp(int64_t t) { return timespec{static_cast<time_t>(t), 0}; }

}  // namespace

void Gen::fail(const std::string &path, const char *what) {
  std::fprintf(stderr, "mkcorpus: %s %s: %s\n", what, path.c_str(), std::strerror(errno));
  std::exit(1);
}

void Gen::run(const std::string &root, uint64_t budget, const Kind &kind) {
  Dir d;
  d.path = root;
  d.when = kAllTime;
  d.salt = static_cast<uint32_t>(rng.next());
  if (!dry_) {
    d.fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d.fd < 0) fail(root, "cannot open");
  }
  kind(*this, d, budget);
  totals_.widest = std::max<uint64_t>(totals_.widest, d.names.size());
  if (!dry_) {
    const int64_t t = d.newest ? d.newest : timeIn(d.when);
    const timespec times[2] = {stamp(t), stamp(t)};
    if (::futimens(d.fd, times) != 0) fail(root, "cannot set the time of");
    ::close(d.fd);
  }
}

// Names come from random choices and may repeat within a folder; a repeat
// gets " (2)", " (3)" ... before its extension, as file managers do.
std::string Gen::unique(Dir &d, std::string name) {
  if (name.empty()) name = "untitled";
  if (d.names.insert(name).second) return name;
  const size_t dot = name.rfind('.');
  const bool hasExt = dot != std::string::npos && dot > 0 && name.size() - dot <= 6;
  const std::string stem = hasExt ? name.substr(0, dot) : name;
  const std::string ext = hasExt ? name.substr(dot) : std::string();
  for (unsigned n = 2;; ++n) {
    std::string candidate = stem + " (" + std::to_string(n) + ")" + ext;
    if (d.names.insert(candidate).second) return candidate;
  }
}

void Gen::noteEntry(Dir &d) {
  totals_.deepest = std::max(totals_.deepest, d.depth + 1);
}

void Gen::file(Dir &d, std::string name, uint64_t size) { file(d, std::move(name), size, timeIn(d.when)); }

void Gen::file(Dir &d, std::string name, uint64_t size, int64_t mtime) {
  name = unique(d, std::move(name));
  ++totals_.files;
  noteEntry(d);
  d.newest = std::max(d.newest, mtime);
  if (dry_) return;
  const int fd = ::openat(d.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) fail(d.path + "/" + name, "cannot create");
  // ftruncate only sets the length: the file stays sparse, with no blocks.
  if (size > 0 && ::ftruncate(fd, static_cast<off_t>(size)) != 0) fail(d.path + "/" + name, "cannot size");
  const timespec times[2] = {stamp(mtime), stamp(mtime)};
  if (::futimens(fd, times) != 0) fail(d.path + "/" + name, "cannot set the time of");
  ::close(fd);
}

void Gen::link(Dir &d, std::string name, const std::string &target) {
  name = unique(d, std::move(name));
  ++totals_.links;
  noteEntry(d);
  const int64_t mtime = timeIn(d.when);
  d.newest = std::max(d.newest, mtime);
  if (dry_) return;
  if (::symlinkat(target.c_str(), d.fd, name.c_str()) != 0) fail(d.path + "/" + name, "cannot link");
  const timespec times[2] = {stamp(mtime), stamp(mtime)};
  if (::utimensat(d.fd, name.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    fail(d.path + "/" + name, "cannot set the time of");
}

bool Gen::put(Dir &d, uint64_t &budget, std::string name, uint64_t size) {
  if (budget == 0) return false;
  --budget;
  file(d, std::move(name), size);
  return true;
}

bool Gen::putLink(Dir &d, uint64_t &budget, std::string name, const std::string &target) {
  if (budget == 0) return false;
  --budget;
  link(d, std::move(name), target);
  return true;
}

Dir Gen::openDir(Dir &parent, std::string name, const Window &when) {
  name = unique(parent, std::move(name));
  ++totals_.dirs;
  noteEntry(parent);
  Dir d;
  d.path = parent.path + "/" + name;
  d.depth = parent.depth + 1;
  d.rel = parent.rel + 1;
  d.when = when;
  d.lang = parent.lang;
  d.salt = static_cast<uint32_t>(rng.next());
  if (dry_) return d;
  if (::mkdirat(parent.fd, name.c_str(), 0755) != 0) fail(d.path, "cannot make folder");
  d.fd = ::openat(parent.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (d.fd < 0) fail(d.path, "cannot open");
  return d;
}

// A folder's time is that of the newest entry made in it, as if the last
// thing to happen there was that entry's arrival; an empty folder gets a
// time of its own. It is set last, since making entries changes it.
void Gen::closeDir(Dir &parent, Dir &child) {
  const int64_t t = child.newest ? child.newest : timeIn(child.when);
  parent.newest = std::max(parent.newest, t);
  totals_.widest = std::max<uint64_t>(totals_.widest, child.names.size());
  if (child.names.empty()) ++totals_.empty;
  if (dry_) return;
  const timespec times[2] = {stamp(t), stamp(t)};
  if (::futimens(child.fd, times) != 0) fail(child.path, "cannot set the time of");
  ::close(child.fd);
}

Window Gen::narrow(const Window &w) {
  const uint64_t span = static_cast<uint64_t>(w.hi - w.lo);
  const uint64_t len = span / 8 + rng.below(span - span / 8 + 1);
  const int64_t lo = w.lo + static_cast<int64_t>(rng.below(span - len + 1));
  return Window{lo, lo + static_cast<int64_t>(len)};
}

std::vector<uint64_t> Gen::split(uint64_t total, uint64_t n) {
  std::vector<uint64_t> shares(n, 0);
  if (n == 0) return shares;
  std::vector<uint64_t> weights(n);
  unsigned __int128 sum = 0;
  for (uint64_t &w : weights) {
    w = rng.logUniform(8, 1024);
    sum += w;
  }
  uint64_t given = 0;
  for (uint64_t i = 0; i < n; ++i) {
    shares[i] = static_cast<uint64_t>(static_cast<unsigned __int128>(total) * weights[i] / sum);
    given += shares[i];
  }
  // Rounding leaves less than n over; it goes one each to the first folders.
  for (uint64_t i = 0; given < total; i = (i + 1) % n, ++given) ++shares[i];
  return shares;
}

void Gen::enter(Dir &parent, const Child &c, uint64_t budget, const Shape *shape) {
  const Window when = narrow(parent.when);
  Dir d = openDir(parent, c.name, when);
  if (c.kind) {
    d.rel = 0;
    c.kind(*this, d, budget);
  } else if (shape) {
    fill(d, budget, *shape);
  } else if (budget > 0) {
    // A child without a kind only receives budget by mistake; spend it as
    // plain files so the total still comes out exact.
    for (uint64_t i = 0; i < budget; ++i) file(d, "file" + std::to_string(i), rng.logUniform(1, 4096));
  }
  closeDir(parent, d);
}

void Gen::children(Dir &d, uint64_t budget, std::vector<Child> kids) {
  const uint64_t n = std::min<uint64_t>(kids.size(), budget);
  if (n == 0) return;
  kids.resize(n);
  uint64_t rest = budget - n;
  std::vector<uint64_t> shares(n, 0);
  for (uint64_t i = 0; i < n && rest > 0; ++i) {
    const uint64_t give = std::min(kids[i].want, rest);
    shares[i] += give;
    rest -= give;
  }
  uint64_t weightSum = 0;
  for (const Child &c : kids) weightSum += c.kind ? c.weight : 0;
  if (weightSum == 0) {
    shares[0] += rest;
  } else {
    uint64_t given = 0;
    for (uint64_t i = 0; i < n; ++i) {
      if (!kids[i].kind) continue;
      const uint64_t s = static_cast<uint64_t>(static_cast<unsigned __int128>(rest) * kids[i].weight / weightSum);
      shares[i] += s;
      given += s;
    }
    for (uint64_t i = 0; given < rest; i = (i + 1) % n) {
      if (kids[i].kind && kids[i].weight) {
        ++shares[i];
        ++given;
      }
    }
  }
  for (uint64_t i = 0; i < n; ++i) enter(d, kids[i], shares[i], nullptr);
}

void Gen::subdirs(Dir &d, uint64_t budget, uint64_t n, const SubFn &sub) {
  n = std::min(n, budget);
  if (n == 0) return;
  const std::vector<uint64_t> shares = split(budget - n, n);
  for (uint64_t i = 0; i < n; ++i) {
    ++d.nsub;
    Child c = sub(*this, d);
    enter(d, c, shares[i], nullptr);
  }
}

void Gen::flat(Dir &d, uint64_t budget, const FileFn &f) {
  for (uint64_t i = 0; i < budget; ++i) f(*this, d);
}

namespace {

// The smallest f with f^levels >= x (at least 1).
uint64_t rootCeil(uint64_t x, uint32_t levels) {
  if (levels == 0 || x <= 1) return 1;
  for (uint64_t f = 1;; ++f) {
    unsigned __int128 p = 1;
    for (uint32_t i = 0; i < levels && p < x; ++i) p *= f;
    if (p >= x) return f;
  }
}

}  // namespace

void Gen::fill(Dir &d, uint64_t budget, const Shape &shape) {
  if (budget == 0) return;
  uint64_t nfiles = budget;
  uint64_t ndirs = 0;
  const bool branches = d.rel < static_cast<int>(shape.levels) && d.depth < kMaxDepth && shape.sub;
  if (branches && budget > 2) {
    nfiles = std::min(budget, rng.heavy(shape.files, budget));
    const uint64_t rest = budget - nfiles;
    if (rest > 0 && rest <= shape.files / 2 && rng.chance(2, 3)) {
      // Too little left for a subfolder worth having.
      nfiles = budget;
    } else if (rest > 0) {
      // Enough subfolders that the levels left can hold the rest without
      // every folder at the bottom turning huge, but not so many that most
      // of them come out empty.
      const uint64_t perFolder = std::max<uint32_t>(shape.files, 1) + 1;
      const uint64_t need = rootCeil(rest / perFolder, shape.levels - static_cast<uint32_t>(d.rel));
      ndirs = std::max(rng.heavy(shape.dirs, rest), need);
      ndirs = std::min(ndirs, std::max<uint64_t>(1, rest / std::max<uint32_t>(shape.files / 2, 3)));
      if (shape.maxDirs) ndirs = std::min<uint64_t>(ndirs, shape.maxDirs);
      ndirs = std::clamp<uint64_t>(ndirs, 1, rest);
    }
  }
  for (uint64_t i = 0; i < nfiles; ++i) shape.file(*this, d);
  if (ndirs == 0) return;
  const std::vector<uint64_t> shares = split(budget - nfiles - ndirs, ndirs);
  for (uint64_t i = 0; i < ndirs; ++i) {
    ++d.nsub;
    Child c = shape.sub(*this, d);
    enter(d, c, shares[i], c.kind ? nullptr : &shape);
  }
}

void Gen::chain(Dir &d, uint64_t budget, const std::vector<std::string> &names, const Kind &kind) {
  // Walk down one folder per name, each spending one unit, then hand what
  // is left to `kind` in the innermost folder.
  std::function<void(Dir &, uint64_t, size_t)> step = [&](Dir &at, uint64_t left, size_t i) {
    if (i == names.size()) {
      at.rel = 0;
      kind(*this, at, left);
      return;
    }
    if (left == 0) return;
    Dir next = openDir(at, names[i], narrow(at.when));
    step(next, left - 1, i + 1);
    closeDir(at, next);
  };
  step(d, budget, 0);
}

}  // namespace corpus
