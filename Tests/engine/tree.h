// Small real file trees for the engine tests: a temporary folder that is
// removed with everything inside it when the test ends.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

class TempTree {
 public:
  // The folder's name ends in random marks that no query of a test holds
  // (mkdtemp's letters and digits could: a test that searched "f1" found
  // every entry below "/tmp/vtl-test-BRIzF1" through its folder's path).
  TempTree() {
    static const char marks[] = "+=%";
    std::random_device rd;
    for (int attempt = 0; attempt < 100 && root_.empty(); ++attempt) {
      std::string p = "/tmp/vtl-test-";
      for (int k = 0; k < 16; ++k) p += marks[rd() % 3];
      if (mkdir(p.c_str(), 0700) == 0) root_ = p;
      else if (errno != EEXIST) break;
    }
  }
  ~TempTree() {
    if (root_.empty()) return;
    // Make everything writable and searchable again before removing it.
    nftw(root_.c_str(), [](const char *p, const struct stat *, int type, FTW *) {
      if (type == FTW_D || type == FTW_DNR || type == FTW_DP) chmod(p, 0700);
      return 0;
    }, 32, FTW_PHYS);
    nftw(root_.c_str(), [](const char *p, const struct stat *, int, FTW *) {
      return remove(p);
    }, 32, FTW_DEPTH | FTW_PHYS);
  }
  TempTree(const TempTree &) = delete;
  TempTree &operator=(const TempTree &) = delete;

  const std::string &root() const { return root_; }
  std::string path(const std::string &rel) const { return rel.empty() ? root_ : root_ + "/" + rel; }

  // Creates a folder and its missing parents.
  std::string dir(const std::string &rel) const {
    std::string p = root_;
    size_t at = 0;
    while (at <= rel.size()) {
      size_t next = rel.find('/', at);
      if (next == std::string::npos) next = rel.size();
      p += "/" + rel.substr(at, next - at);
      mkdir(p.c_str(), 0755);
      at = next + 1;
    }
    return p;
  }
  // Creates a file of `size` bytes (sparse) with an optional mtime.
  std::string file(const std::string &rel, off_t size = 0, time_t mtime = -1) const {
    std::string p = path(rel);
    int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      if (size > 0 && ftruncate(fd, size) != 0) perror("ftruncate");
      close(fd);
    }
    if (mtime != -1) {
      struct timeval tv[2] = {{mtime, 0}, {mtime, 0}};
      lutimes(p.c_str(), tv);
    }
    return p;
  }
  std::string link(const std::string &rel, const std::string &target) const {
    std::string p = path(rel);
    if (symlink(target.c_str(), p.c_str()) != 0) perror("symlink");
    return p;
  }

 private:
  std::string root_;
};
