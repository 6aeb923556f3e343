// Helpers shared by the vtl subcommands.
#include "cli.h"

#include <vtl_facts.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vtlcli {

// Gives the subcommands their common steps around an index file: checking its path, creating its
// folder, printing options, escaping text for a terminal and turning failures into messages and
// exit codes. A command runs check_db before it touches the file and goes on only when that
// returns -1; report_unusable_index explains a load that has already failed, and finish_output
// comes after the last print to standard output. Both path reporters pass the name through shown,
// escaping it only when standard error is a terminal. No state is kept between calls.
std::string default_db_path() { return vtlfacts::indexFile(); }

// A bare file name or one directly under "/" has no folder to create, so it succeeds at once.
bool ensure_parent_dir(const std::string &file, std::string *err) {
  size_t slash = file.rfind('/');
  if (slash == std::string::npos || slash == 0) return true;
  std::string dir = file.substr(0, slash);
  // Create each missing level; the last one (the index's own folder) is
  // owner-only, as it holds the list of every file name.
  for (size_t at = 1; at <= dir.size(); ++at) {
    // Stops only at a slash or the end, so "/home/u/x" is made as "/home", "/home/u", then
    // "/home/u/x". Starting at 1 skips the leading slash, which would give an empty name.
    if (at != dir.size() && dir[at] != '/') continue;
    std::string part = dir.substr(0, at);
    // EEXIST counts as success, so existing levels keep their modes and repeated calls are
    // harmless.
    if (mkdir(part.c_str(), at == dir.size() ? 0700 : 0755) != 0 && errno != EEXIST) {
      *err = "cannot create folder " + part + ": " + strerror(errno);
      return false;
    }
  }
  return true;
}

void print_flags(FILE *out, const Flag *flags, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    std::string left = flags[k].name;
    if (flags[k].alias) left += std::string(", ") + flags[k].alias;
    if (flags[k].arg) left += std::string(" ") + flags[k].arg;
    // Pads the left column to 18 characters; a longer spelling is not cut but pushes its help text
    // right.
    fprintf(out, "  %-18s %s\n", left.c_str(), flags[k].help);
  }
}

// Comparing lengths first rules out prefixes: "--d" does not find "--db", while the first 4 bytes
// of "--db=x" do. `name` needs no terminator at `len`.
const Flag *find_flag(const Flag *flags, size_t n, const char *name, size_t len) {
  for (size_t k = 0; k < n; ++k) {
    const Flag &f = flags[k];
    if (strlen(f.name) == len && strncmp(f.name, name, len) == 0) return &f;
    if (f.alias && strlen(f.alias) == len && strncmp(f.alias, name, len) == 0) return &f;
  }
  return nullptr;
}

std::string human_bytes(unsigned long long n) { return vtlfacts::humanBytes(n); }

std::string shown(const std::string &s, bool escape) {
  if (!escape) return s;
  std::string out;
  out.reserve(s.size());
  const auto *p = reinterpret_cast<const unsigned char *>(s.data());
  const size_t n = s.size();
  auto hex = [&out](unsigned char b) {
    static const char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 15];
  };
  for (size_t k = 0; k < n;) {
    const unsigned char b = p[k];
    if (b < 0x20 || b == 0x7f) {
      switch (b) {
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case 0x1b: out += "\\e"; break;
        default: hex(b);
      }
      ++k;
      continue;
    }
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++k;
      continue;
    }
    // A UTF-8 sequence: its length, and the smallest code point it may
    // encode (shorter forms are invalid).
    size_t len = b >= 0xc2 && b <= 0xdf ? 2 : b >= 0xe0 && b <= 0xef ? 3 : b >= 0xf0 && b <= 0xf4 ? 4 : 0;
    uint32_t cp = len == 2 ? b & 0x1f : len == 3 ? b & 0x0f : b & 0x07;
    // The length test comes first, so a sequence cut off by the end of the string is never read
    // past it.
    bool ok = len != 0 && k + len <= n;
    for (size_t j = 1; ok && j < len; ++j) {
      ok = (p[k + j] & 0xc0) == 0x80;
      cp = cp << 6 | (p[k + j] & 0x3f);
    }
    if (ok) {
      static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
      // Rejects overlong forms, surrogates and values past U+10FFFF: e0 80 af decodes to 0x2f,
      // below the 0x800 minimum for three bytes.
      ok = cp >= kMin[len] && cp <= 0x10ffff && !(cp >= 0xd800 && cp <= 0xdfff);
    }
    // C1 controls (U+0080 to U+009F) drive some terminals as ESC does.
    if (!ok || cp < 0xa0) {
      // Only one byte is escaped before decoding resumes at the next, so a valid character after a
      // broken one survives. U+009B (c2 9b) becomes \xc2\x9b, as its second byte cannot start a
      // sequence.
      hex(b);
      ++k;
      continue;
    }
    out.append(s, k, len);
    k += len;
  }
  return out;
}

bool out_is_tty() { return isatty(STDOUT_FILENO) == 1; }
bool err_is_tty() { return isatty(STDERR_FILENO) == 1; }

int check_db(const char *cmd, const std::string &db, bool writing) {
  if (db.empty()) {
    fprintf(stderr, "vtl %s: --db needs a file name, like ~/index.vtl\n", cmd);
    return kUsage;
  }
  const std::string name = shown(db, err_is_tty());
  struct stat st;
  // A path that cannot be examined counts as not existing and passes here; opening or saving it
  // reports the error later.
  const bool exists = stat(db.c_str(), &st) == 0;
  if (db.back() == '/' || (exists && S_ISDIR(st.st_mode))) {
    fprintf(stderr, "vtl %s: --db %s is a folder; name a file in it, like %s%sindex.vtl\n", cmd,
            name.c_str(), name.c_str(), db.back() == '/' ? "" : "/");
    return kUsage;
  }
  if (writing && exists && !S_ISREG(st.st_mode)) {
    fprintf(stderr, "vtl %s: --db %s is not a regular file; name another file\n", cmd,
            name.c_str());
    return kUsage;
  }
  return -1;
}

int report_unusable_index(const char *cmd, const std::string &db) {
  const std::string name = shown(db, err_is_tty());
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO.
  int fd = open(db.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // Saved at once, since fstat and close may overwrite errno before the messages use it.
  const int err = errno;
  struct stat st;
  const bool regular = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (fd >= 0) close(fd);
  if (fd < 0 && err == ENOENT) {
    fprintf(stderr, "vtl %s: there is no index at %s: run `vtl index` to build it\n", cmd,
            name.c_str());
  } else if (fd < 0 && (err == EACCES || err == EPERM)) {
    fprintf(stderr,
            "vtl %s: permission denied reading %s: check its owner and permissions, or run "
            "`vtl index` as yourself to build your own\n",
            cmd, name.c_str());
  } else if (fd < 0) {
    fprintf(stderr, "vtl %s: cannot open %s: %s\n", cmd, name.c_str(), strerror(err));
  } else if (!regular) {
    fprintf(stderr, "vtl %s: %s is not a regular file, so not an index: name the index file with --db\n",
            cmd, name.c_str());
  } else {
    fprintf(stderr,
            "vtl %s: %s is not a usable index (damaged or of another format): run `vtl index` "
            "to rebuild it\n",
            cmd, name.c_str());
  }
  return kNoIndex;
}

int finish_output(const char *cmd, const char *what) {
  // The flush brings out errors still hidden in the buffer; ferror catches an earlier failed write
  // even when this flush succeeds.
  if (fflush(stdout) == 0 && !ferror(stdout)) return kOk;
  // A reader that went away (vtl search ... | head) is not an error.
  if (errno == EPIPE) return kOk;
  fprintf(stderr, "vtl %s: cannot write the %s: %s\n", cmd, what, strerror(errno));
  return kIoError;
}

}  // namespace vtlcli
