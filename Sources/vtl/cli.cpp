// Helpers shared by the vtl subcommands.
#include "cli.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace vtlcli {

std::string default_db_path() {
  const char *xdg = getenv("XDG_DATA_HOME");
  std::string base;
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char *home = getenv("HOME");
    base = std::string(home ? home : "") + "/.local/share";
  }
  return base + "/Vantrel/index.vtl";
}

bool ensure_parent_dir(const std::string &file, std::string *err) {
  size_t slash = file.rfind('/');
  if (slash == std::string::npos || slash == 0) return true;
  std::string dir = file.substr(0, slash);
  // Create each missing level; the last one (the index's own folder) is
  // owner-only, as it holds the list of every file name.
  for (size_t at = 1; at <= dir.size(); ++at) {
    if (at != dir.size() && dir[at] != '/') continue;
    std::string part = dir.substr(0, at);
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
    fprintf(out, "  %-18s %s\n", left.c_str(), flags[k].help);
  }
}

const Flag *find_flag(const Flag *flags, size_t n, const char *name, size_t len) {
  for (size_t k = 0; k < n; ++k) {
    const Flag &f = flags[k];
    if (strlen(f.name) == len && strncmp(f.name, name, len) == 0) return &f;
    if (f.alias && strlen(f.alias) == len && strncmp(f.alias, name, len) == 0) return &f;
  }
  return nullptr;
}

std::string human_bytes(unsigned long long n) {
  static const char *const units[] = {"B", "KB", "MB", "GB", "TB"};
  double v = static_cast<double>(n);
  int u = 0;
  while (v >= 1000.0 && u < 4) {
    v /= 1000.0;
    ++u;
  }
  char buf[32];
  if (u == 0) snprintf(buf, sizeof buf, "%llu B", n);
  else snprintf(buf, sizeof buf, "%.1f %s", v, units[u]);
  return buf;
}

}  // namespace vtlcli
