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

const char kRunPrefix[] = "/run";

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
    kRunPrefix,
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

// ---- Mount points --------------------------------------------------------------
//
// The mount table is read at the start of every scan. Every mount point the
// walk enters is judged by it: remote and pseudo file systems are left out,
// as are backup disks and a second mount of a file system already walked
// (bind mounts); local disks are walked.

// Network and other remote file systems, by the mount table's type name.
const char *const kRemoteTypes[] = {
    "nfs",        "nfs4",          "cifs",        "smb3",           "smbfs",
    "sshfs",      "9p",            "ceph",        "glusterfs",      "afs",
    "ncpfs",      "lustre",        "davfs",       "coda",           "beegfs",
    "orangefs",   "fuse.sshfs",    "fuse.glusterfs", "fuse.davfs2", "fuse.rclone",
    "fuse.s3fs",  "fuse.gcsfuse",  "fuse.ceph",   "fuse.gvfsd-fuse", "fuse.curlftpfs",
    "fuse.smbnetfs", "fuse.goofys", "fuse.blobfuse", "fuse.onedriver",
};

// Kernel and desktop file systems without files of the user's.
const char *const kPseudoTypes[] = {
    "proc",       "sysfs",      "devtmpfs",   "devpts",     "devfs",     "cgroup",
    "cgroup2",    "securityfs", "debugfs",    "tracefs",    "pstore",    "bpf",
    "configfs",   "fusectl",    "mqueue",     "hugetlbfs",  "autofs",    "binfmt_misc",
    "efivarfs",   "rpc_pipefs", "nsfs",       "selinuxfs",  "nfsd",      "fuse.portal",
    "fuse.lxcfs", "sockfs",     "pipefs",     "resctrl",
};

struct Mount {
  char *point;  // unescaped mount point
  char *type;
  char *source;
  MountClass cls;
};

Mount *g_mounts = nullptr;
size_t g_nmounts = 0;
// Open-addressed hash of mount point paths to their latest line (a later
// mount on the same point hides the earlier one); 0 is empty, else index + 1.
uint32_t *g_mount_slots = nullptr;
size_t g_mount_nslots = 0;

// Devices of the file systems walked in this scan.
constexpr int kWalkedDevMax = 64;
uint64_t g_walked_dev[kWalkedDevMax];
int g_nwalked_dev = 0;

uint64_t hash_path(const char *p, size_t n) noexcept {
  uint64_t h = 1469598103934665603ull;
  for (size_t k = 0; k < n; ++k) h = (h ^ static_cast<unsigned char>(p[k])) * 1099511628211ull;
  return h;
}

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

void free_mounts() noexcept {
  for (size_t k = 0; k < g_nmounts; ++k) {
    free(g_mounts[k].point);
    free(g_mounts[k].type);
    free(g_mounts[k].source);
  }
  free(g_mounts);
  free(g_mount_slots);
  g_mounts = nullptr;
  g_mount_slots = nullptr;
  g_nmounts = g_mount_nslots = 0;
}

// The latest line for mount point p[0 .. n), or null.
const Mount *find_mount(const char *p, size_t n) noexcept {
  if (!g_mount_nslots) return nullptr;
  size_t mask = g_mount_nslots - 1;
  for (size_t at = hash_path(p, n) & mask;; at = (at + 1) & mask) {
    uint32_t v = g_mount_slots[at];
    if (!v) return nullptr;
    const Mount &m = g_mounts[v - 1];
    if (strncmp(m.point, p, n) == 0 && m.point[n] == '\0') return &m;
  }
}

bool path_exists(const char *path) noexcept {
  struct stat st;
  return lstat(path, &st) == 0;
}

// The facts of a mount point that do not depend on the scan: a remote or
// pseudo file system, no blocks, the boot volume again, a backup disk.
int judge_volume(const char *path) noexcept {
  MountClass cls = mount_class_of(path);
  if (cls == kMountRemote || cls == kMountPseudo) return 0;
  struct statfs sfs;
  if (statfs(path, &sfs) != 0) return 0;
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

bool device_walked(uint64_t dev) noexcept {
  for (int k = 0; k < g_nwalked_dev; ++k)
    if (g_walked_dev[k] == dev) return true;
  return false;
}

// Rule 2 for a listed mount point: 1 skip, 0 walk (and remember its device).
int mount_rule(const char *path, const Mount &m) noexcept {
  if (m.cls == kMountRemote || m.cls == kMountPseudo) return 1;
  // A FUSE daemon may hang every call on its mount, so the walker asks it
  // nothing here; its folders are read through probes.
  if (m.cls == kMountFuse) return 0;
  if (!volume_indexable(path)) return 1;
  struct stat st;
  if (stat(path, &st) != 0) return 1;
  if (device_walked(st.st_dev)) return 1;  // a bind mount or a second mount
  add_walked_device(st.st_dev);
  return 0;
}

}  // namespace

void reset_explicit_roots() noexcept { g_nroots = 0; }

void add_explicit_root(const char *root) noexcept {
  if (g_nroots >= kMaxExplicitRoots) return;
  snprintf(g_roots[g_nroots++], kExplicitRootLen, "%s", root);
}

MountClass mount_class(const char *type) noexcept {
  for (const char *t : kRemoteTypes)
    if (strcmp(type, t) == 0) return kMountRemote;
  for (const char *t : kPseudoTypes)
    if (strcmp(type, t) == 0) return kMountPseudo;
  // FUSE file systems run in a user process that may stall at any moment.
  if (strcmp(type, "fuse") == 0 || strcmp(type, "fuseblk") == 0 || strncmp(type, "fuse.", 5) == 0)
    return kMountFuse;
  return kMountLocal;
}

bool parse_mount_line(char *line, MountLine *out) noexcept {
  // Fields: id parent major:minor root mountpoint options [optional...] - type source super
  char *save = nullptr;
  char *mnt = nullptr, *type = nullptr, *source = nullptr;
  int field = 0;
  bool after_dash = false;
  for (char *tok = strtok_r(line, " \n", &save); tok; tok = strtok_r(nullptr, " \n", &save)) {
    if (after_dash) {
      if (!type) {
        type = tok;
      } else {
        source = tok;
        break;
      }
    } else {
      if (field == 4) mnt = tok;
      if (field >= 6 && strcmp(tok, "-") == 0) after_dash = true;
      ++field;
    }
  }
  if (!mnt || !type || !source || mnt[0] != '/') return false;
  unescape_mount_field(mnt);
  unescape_mount_field(source);
  out->point = mnt;
  out->type = type;
  out->source = source;
  return true;
}

void load_mount_table(bool forget_devices) noexcept {
  free_mounts();
  if (forget_devices) g_nwalked_dev = 0;
  FILE *f = fopen("/proc/self/mountinfo", "re");
  if (!f) return;
  char *line = nullptr;
  size_t cap = 0, mcap = 0;
  while (getline(&line, &cap, f) > 0) {
    MountLine ml;
    if (!parse_mount_line(line, &ml)) continue;
    if (g_nmounts == mcap) {
      size_t ncap = mcap ? mcap * 2 : 64;
      void *p = realloc(g_mounts, ncap * sizeof(Mount));
      if (!p) break;
      g_mounts = static_cast<Mount *>(p);
      mcap = ncap;
    }
    Mount &m = g_mounts[g_nmounts];
    m.point = strdup(ml.point);
    m.type = strdup(ml.type);
    m.source = strdup(ml.source);
    m.cls = mount_class(ml.type);
    if (!m.point || !m.type || !m.source) {
      free(m.point);
      free(m.type);
      free(m.source);
      continue;
    }
    ++g_nmounts;
  }
  free(line);
  fclose(f);
  size_t nslots = 16;
  while (nslots < g_nmounts * 4) nslots *= 2;
  g_mount_slots = static_cast<uint32_t *>(calloc(nslots, sizeof(uint32_t)));
  if (!g_mount_slots) return;
  g_mount_nslots = nslots;
  for (size_t k = 0; k < g_nmounts; ++k) {
    size_t n = strlen(g_mounts[k].point);
    for (size_t at = hash_path(g_mounts[k].point, n) & (nslots - 1);; at = (at + 1) & (nslots - 1)) {
      uint32_t v = g_mount_slots[at];
      if (!v || strcmp(g_mounts[v - 1].point, g_mounts[k].point) == 0) {
        g_mount_slots[at] = static_cast<uint32_t>(k + 1);  // the later line wins
        break;
      }
    }
  }
}

bool mount_point_class(const char *path, size_t len, MountClass *cls) noexcept {
  const Mount *m = find_mount(path, len);
  if (m) *cls = m->cls;
  return m != nullptr;
}

MountClass mount_class_of(const char *path) noexcept {
  // The longest listed mount point that is a boundary prefix of the path,
  // the latest line among equals.
  size_t best = 0;
  MountClass cls = kMountLocal;
  for (size_t k = 0; k < g_nmounts; ++k) {
    const char *p = g_mounts[k].point;
    size_t n = strlen(p);
    bool matches = (n == 1 && p[0] == '/') || boundary_prefix(path, p);
    if (matches && n >= best) {
      best = n;
      cls = g_mounts[k].cls;
    }
  }
  return cls;
}

void add_walked_device(uint64_t dev) noexcept {
  if (device_walked(dev) || g_nwalked_dev >= kWalkedDevMax) return;
  g_walked_dev[g_nwalked_dev++] = dev;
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

void prepare_skip() noexcept {
  if (g_skip_n < 0) build_skip();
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

  // 2. Mount points are judged by their file system.
  if (const Mount *m = find_mount(path, strlen(path)))
    if (mount_rule(path, *m)) return 1;

  // 3. System areas, private databases and caches by absolute prefix.
  // Removable disks mounted under /run/media are kept: /run itself is
  // walked only to reach them.
  if (g_skip_n < 0) build_skip();
  for (int k = 0; k < g_skip_n; ++k) {
    if (!boundary_prefix(path, g_skip[k])) continue;
    if (g_skip[k] == kRunPrefix &&
        (path[4] == '\0' || boundary_prefix(path, "/run/media")))
      continue;
    return 1;
  }

  // 4. The private parts of application containers.
  if (container_rule(path)) return 1;

  // 5. Caches, package stores and build output anywhere.
  for (const char *frag : kFragments)
    if (strstr(path, frag)) return 1;
  return 0;
}

}  // namespace vtl
