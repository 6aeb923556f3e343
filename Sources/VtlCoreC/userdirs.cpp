// The user's personal folders as xdg-user-dirs names them (per user and per
// language: "Schreibtisch", "Téléchargements", ...), with the English names
// as the fallback.
#include "internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vtl {

namespace {

struct PersonalKey {
  const char *key;       // variable in user-dirs.dirs
  const char *fallback;  // folder in the home folder when the file has none
};
const PersonalKey kPersonal[VTL_PERSONAL_DIRS] = {
    {"XDG_DESKTOP_DIR", "Desktop"},    {"XDG_DOCUMENTS_DIR", "Documents"},
    {"XDG_DOWNLOAD_DIR", "Downloads"}, {"XDG_MUSIC_DIR", "Music"},
    {"XDG_PICTURES_DIR", "Pictures"},  {"XDG_VIDEOS_DIR", "Videos"},
};

// Writes a, or a and b joined by one "/", to buf; the length, or 0 when it
// does not fit.
size_t put_path(char *buf, size_t cap, const char *a, const char *b) noexcept {
  size_t alen = strlen(a);
  int n = !b ? snprintf(buf, cap, "%s", a)
             : snprintf(buf, cap, alen && a[alen - 1] == '/' ? "%s%s" : "%s/%s", a, b);
  return n > 0 && static_cast<size_t>(n) < cap ? static_cast<size_t>(n) : 0;
}

// The folder one line of a user-dirs.dirs file gives for `key`:
// KEY="$HOME/rel" or KEY="/abs", with backslash escapes. Its length in out
// (kPathMax bytes), or 0 when the line is about another key or unusable. A
// value that is the home folder itself means the folder is switched off.
size_t parse_user_dir_line(const char *p, const char *key, const char *home,
                           char *out) noexcept {
  size_t klen = strlen(key);
  while (*p == ' ' || *p == '\t') ++p;
  if (strncmp(p, key, klen) != 0) return 0;
  p += klen;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p++ != '=') return 0;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p++ != '"') return 0;
  char value[kPathMax];
  size_t n = 0;
  for (;; ++p) {
    if (*p == '\0' || n + 1 >= sizeof value) return 0;  // no closing quote
    if (*p == '"') break;
    if (*p == '\\' && p[1]) ++p;
    value[n++] = *p;
  }
  value[n] = '\0';
  size_t len = 0;
  if (strncmp(value, "$HOME", 5) == 0 && (value[5] == '/' || value[5] == '\0')) {
    const char *rest = value + 5;
    while (*rest == '/') ++rest;
    len = *rest ? put_path(out, kPathMax, home, rest) : put_path(out, kPathMax, home, nullptr);
  } else if (value[0] == '/') {
    len = put_path(out, kPathMax, value, nullptr);
  }
  while (len > 1 && out[len - 1] == '/') out[--len] = '\0';
  size_t hlen = strlen(home);
  while (hlen > 1 && home[hlen - 1] == '/') --hlen;
  if (len == hlen && strncmp(out, home, hlen) == 0) return 0;
  return len > 1 ? len : 0;
}

}  // namespace

}  // namespace vtl

using namespace vtl;

extern "C" int32_t vtl_personal_dir(int32_t which, char *buf, uint64_t cap) noexcept {
  if (which < 0 || which >= VTL_PERSONAL_DIRS || !buf || cap == 0) return -1;
  buf[0] = '\0';
  const char *home = getenv("HOME");
  if (!home || !*home) return 0;

  char file[kPathMax];
  const char *config = getenv("XDG_CONFIG_HOME");
  size_t flen = config && config[0] == '/' ? put_path(file, sizeof file, config, "user-dirs.dirs")
                                           : put_path(file, sizeof file, home, ".config/user-dirs.dirs");
  char found[kPathMax];
  size_t found_len = 0;
  if (flen) {
    if (FILE *f = fopen(file, "re")) {
      char *line = nullptr;
      size_t lcap = 0;
      char cand[kPathMax];
      while (getline(&line, &lcap, f) > 0) {
        size_t n = parse_user_dir_line(line, kPersonal[which].key, home, cand);
        if (n) {  // a later line wins, as when the file is sourced by a shell
          memcpy(found, cand, n + 1);
          found_len = n;
        }
      }
      free(line);
      fclose(f);
    }
  }
  if (!found_len) found_len = put_path(found, sizeof found, home, kPersonal[which].fallback);
  if (!found_len) return 0;
  if (found_len >= cap) return 0;
  memcpy(buf, found, found_len + 1);
  return static_cast<int32_t>(found_len);
}
