// Skip rules: which folders a scan leaves out entirely (system areas, caches,
// package stores, build output, private databases, foreign volumes and the
// private parts of application containers), while folders the user chose as
// roots are always kept.
#include "internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace vtl {

namespace {

// ---- Process-wide state (one scan at a time, so unguarded) --------------------

char g_roots[kMaxExplicitRoots][kExplicitRootLen];
int g_nroots = 0;

constexpr int kSkipMax = 160;
constexpr int kHomeSlots = 27;
constexpr size_t kHomeSlotLen = 1200;
int g_skip_n = -1;  // -1: the prefix list is not built yet
const char *g_skip[kSkipMax];
char g_homebuf[kHomeSlots][kHomeSlotLen];

constexpr int kVolCacheMax = 24;
char cache_p[kVolCacheMax][kExplicitRootLen];
int cache_v[kVolCacheMax];
int cache_n = 0;

const char *const kFixedPrefixes[] = {
    "/.Spotlight-V100",
    "/.fseventsd",
    "/.DocumentRevisions-V100",
    "/.TemporaryItems",
    "/.Trashes",
    "/.vol",
    "/System/Volumes/Data",
    "/System/Volumes/VM",
    "/System/Volumes/Preboot",
    "/System/Volumes/Update",
    "/System/Volumes/xarts",
    "/dev",
    "/proc",
    "/sys",
    "/run",
    "/net",
    "/snap",
    "/private/var/vm",
    "/private/var/folders",
    "/private/var/db/dyld",
    "/private/var/db/locationd",
    "/private/var/db/DetachedSignatures",
    "/Library/Developer/CoreSimulator",
    "/private/var/db/TCC",
    "/Library/Application Support/com.apple.TCC",
    "/Library/Application Support/AddressBook",
    "/Library/IdentityServices",
    "/Library/Suggestions",
    "/Library/Sharing",
    "/Library/DoNotDisturb",
};
static_assert(sizeof(kFixedPrefixes) / sizeof(kFixedPrefixes[0]) == 30);

const char *const kHomePrefixes[] = {
    "/Music/Music",
    "/Music/Music Media",
    "/Music/iTunes",
    "/Music/Media.localized",
    "/Pictures/Photos Library.photoslibrary",
    "/Movies/TV",
    "/Library/Containers/com.apple.Photos",
    "/Library/Mobile Documents/.Trash",
    "/Library/Calendars",
    "/Library/Reminders",
    "/Library/Messages",
    "/Library/Mail",
    "/Library/Safari",
    "/Library/Cookies",
    "/Library/Accounts",
    "/Library/Keychains",
    "/Library/Application Support/AddressBook",
    "/Library/Application Support/CallHistoryDB",
    "/Library/Application Support/MobileSync",
    "/Library/Application Support/com.apple.TCC",
    "/Library/Group Containers/group.com.apple.notes",
    "/Library/Developer/Xcode/DerivedData",
    "/Library/Developer/Xcode/Archives",
    "/Library/Caches",
    "/.npm",
    "/.cargo/registry",
    "/.rustup/toolchains",
};
static_assert(sizeof(kHomePrefixes) / sizeof(kHomePrefixes[0]) == kHomeSlots);

// Every fragment ends in "/" while the paths tested never do, so a fragment
// only matches folders strictly below the folder it names.
const char *const kFragments[] = {
    "/Library/Caches/",
    "/.cache/",
    "/.Trash/",
    "/node_modules/.cache/",
    "/Data/Library/Caches/",
    "/Data/tmp/",
    "/Data/Library/Logs/",
    "/Data/Library/HTTPStorages/",
    "/Data/Library/WebKit/",
    "/Data/Library/Cookies/",
    "/Data/Library/Application Support/CrashReporter/",
    "/Data/Library/Saved Application State/",
    "/Data/Library/Application Support/com.apple.sharedfilelist/",
    "/Data/Library/Metadata/",
    "/Library/pnpm/",
    "/site-packages/",
    "/.venv/",
    "/__pycache__/",
    "/DerivedData/",
    "/.git/objects/",
    "/Parallels/",
    "/quark-agent/",
    "/.cargo/registry/",
    "/.rustup/toolchains/",
    "/.gradle/caches/",
    "/.npm/_cacache/",
    "/.m2/repository/",
    "/go/pkg/mod/",
    "/微信开发者工具/",
    "/Library/Developer/CoreSimulator/",
    "/Library/Developer/Xcode/",
    "/.docker/",
};
static_assert(sizeof(kFragments) / sizeof(kFragments[0]) == 32);

// Folders a user keeps inside a container's Data folder; everything else in
// Data is the application's private state.
const char *const kContainerUserFolders[] = {
    "Documents", "Desktop", "Downloads", "Pictures", "Movies", "Music", "Public",
};

// The path equals `entry`, or begins with it followed by "/".
bool boundary_prefix(const char *path, const char *entry) noexcept {
  size_t n = strlen(entry);
  return strncmp(path, entry, n) == 0 && (path[n] == '\0' || path[n] == '/');
}

// Decides the container rule: 1 skip, 0 keep checking, for a path that lies
// inside an application container.
int container_rule(const char *path) noexcept {
  const char *hit = strstr(path, "/Library/Containers/");
  if (!hit) hit = strstr(path, "/Library/Group Containers/");
  if (!hit) return 0;
  // Walk three separators past the leading one: after "Library", after the
  // containers folder, after the container's own name.
  const char *p = hit;
  for (int k = 0; k < 3; ++k) {
    p = strchr(p + 1, '/');
    if (!p) return 0;
  }
  const char *rest = p + 1;
  if (strncmp(rest, "Data", 4) != 0) return 1;
  if (rest[4] == '\0') return 0;
  if (rest[4] != '/') return 1;
  const char *inner = rest + 5;
  for (const char *name : kContainerUserFolders) {
    size_t n = strlen(name);
    if (strncmp(inner, name, n) == 0 && (inner[n] == '\0' || inner[n] == '/'))
      return 0;
  }
  return 1;
}

// ---- File-system facts for volume mount points ---------------------------------

// Network and other remote file systems, by the mount table's type name.
const char *const kRemoteTypes[] = {
    "nfs",  "nfs4",      "cifs",       "smb3",       "smbfs",      "sshfs",
    "9p",   "ceph",      "glusterfs",  "afs",        "ncpfs",      "lustre",
    "davfs", "coda",     "fuse.sshfs", "fuse.glusterfs", "fuse.davfs2",
    "fuse.rclone", "fuse.s3fs", "fuse.gcsfuse", "fuse.ceph",
};

// Undoes the octal escapes (\040 for a space, \011, \012, \134) of the
// mount table in place.
void unescape_mount_field(char *s) noexcept {
  char *w = s;
  for (char *r = s; *r;) {
    if (r[0] == '\\' && r[1] >= '0' && r[1] <= '3' && r[2] >= '0' && r[2] <= '7' &&
        r[3] >= '0' && r[3] <= '7') {
      *w++ = static_cast<char>((r[1] - '0') * 64 + (r[2] - '0') * 8 + (r[3] - '0'));
      r += 4;
    } else {
      *w++ = *r++;
    }
  }
  *w = '\0';
}

// The type name of the mount that holds `path` (the longest mount point that
// is a boundary prefix of it), from /proc/self/mountinfo. False when the
// table cannot be read or nothing matches.
bool mount_type_of(const char *path, char *type, size_t typelen) noexcept {
  FILE *f = fopen("/proc/self/mountinfo", "re");
  if (!f) return false;
  char *line = nullptr;
  size_t cap = 0;
  size_t best = 0;
  bool found = false;
  while (getline(&line, &cap, f) > 0) {
    // Fields: id parent major:minor root mountpoint options [optional...] - type source super
    char *save = nullptr;
    char *tok = strtok_r(line, " \n", &save);
    char *mnt = nullptr;
    int field = 0;
    bool after_dash = false;
    char *fstype = nullptr;
    while (tok) {
      if (after_dash) {
        fstype = tok;
        break;
      }
      if (field == 4) mnt = tok;
      if (field >= 6 && strcmp(tok, "-") == 0) after_dash = true;
      ++field;
      tok = strtok_r(nullptr, " \n", &save);
    }
    if (!mnt || !fstype) continue;
    unescape_mount_field(mnt);
    size_t n = strlen(mnt);
    bool matches = (n == 1 && mnt[0] == '/') || boundary_prefix(path, mnt);
    if (matches && n >= best) {
      best = n;
      snprintf(type, typelen, "%s", fstype);
      found = true;
    }
  }
  free(line);
  fclose(f);
  return found;
}

bool path_exists(const char *path) noexcept {
  struct stat st;
  return lstat(path, &st) == 0;
}

int judge_volume(const char *path) noexcept {
  struct statfs sfs;
  if (statfs(path, &sfs) != 0) return 0;
  char type[128] = "";
  if (!mount_type_of(path, type, sizeof type)) return 0;
  for (const char *remote : kRemoteTypes)
    if (strcmp(type, remote) == 0) return 0;
  if (strcmp(type, "devfs") == 0 || strcmp(type, "autofs") == 0) return 0;
  if (sfs.f_blocks == 0) return 0;
  // The boot volume reached again: the same device as "/". The device
  // number identifies a mounted file system on Linux (statfs's f_fsid is
  // zero on several local file systems, so it cannot tell them apart).
  struct stat here, root;
  if (stat("/", &root) == 0 && stat(path, &here) == 0 && here.st_dev == root.st_dev)
    return 0;
  char probe[512];
  snprintf(probe, sizeof probe, "%s/Backups.backupdb", path);
  if (path_exists(probe)) return 0;
  snprintf(probe, sizeof probe, "%s/.com.apple.timemachine.donotpresent", path);
  if (path_exists(probe)) return 0;
  return 1;
}

}  // namespace

void reset_explicit_roots() noexcept { g_nroots = 0; }

void add_explicit_root(const char *root) noexcept {
  if (g_nroots >= kMaxExplicitRoots) return;
  snprintf(g_roots[g_nroots++], kExplicitRootLen, "%s", root);
}

void build_skip() noexcept {
  g_skip_n = 0;
  for (const char *e : kFixedPrefixes)
    if (g_skip_n < kSkipMax) g_skip[g_skip_n++] = e;
  const char *home = getenv("HOME");
  if (!home) return;
  for (int k = 0; k < kHomeSlots; ++k) {
    if (g_skip_n >= kSkipMax) break;
    snprintf(g_homebuf[k], kHomeSlotLen, "%s%s", home, kHomePrefixes[k]);
    g_skip[g_skip_n++] = g_homebuf[k];
  }
}

int volume_indexable(const char *path) noexcept {
  for (int k = 0; k < cache_n; ++k)
    if (strcmp(cache_p[k], path) == 0) return cache_v[k];
  int verdict = judge_volume(path);
  if (cache_n < kVolCacheMax) {
    snprintf(cache_p[cache_n], kExplicitRootLen, "%s", path);
    cache_v[cache_n] = verdict;
    ++cache_n;
  }
  return verdict;
}

int should_skip(const char *path) noexcept {
  // 1. Everything inside a folder the user chose is kept.
  for (int k = 0; k < g_nroots; ++k)
    if (boundary_prefix(path, g_roots[k])) return 0;

  // 2. Mount points directly under /Volumes are judged by their file system.
  static const char kVolumes[] = "/Volumes/";
  if (strncmp(path, kVolumes, sizeof kVolumes - 1) == 0) {
    const char *rest = path + sizeof kVolumes - 1;
    if (*rest && !strchr(rest, '/') && !volume_indexable(path)) return 1;
  }

  // 3. System areas, private databases and caches by absolute prefix.
  if (g_skip_n < 0) build_skip();
  for (int k = 0; k < g_skip_n; ++k)
    if (boundary_prefix(path, g_skip[k])) return 1;

  // 4. The private parts of application containers.
  if (container_rule(path)) return 1;

  // 5. Caches, package stores and build output anywhere.
  for (const char *frag : kFragments)
    if (strstr(path, frag)) return 1;
  return 0;
}

}  // namespace vtl
