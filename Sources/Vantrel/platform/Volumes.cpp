/*
 * Parses the kernel's mount table and sorts its entries, by file system type and mount point, into
 * volumes and the system's own mounts. For the full list, the table's text is read, split into
 * entries, narrowed to local volumes with the root first, and decoded into Qt strings. No state is
 * kept between calls, so every listing reflects the table as it was read for that call. A table
 * that cannot be opened ends as an empty list, without the root.
 */
#include "platform/Volumes.h"

#include <QFile>

#include <algorithm>
#include <iterator>
#include <cstdio>

namespace Volumes {

namespace {

constexpr const char *kMountTable = "/proc/self/mountinfo";

// File systems without data of their own on a disk: kernel interfaces,
// memory, unions of other file systems, and the desktop's own FUSE mounts.
constexpr std::string_view kPseudoTypes[] = {
    "proc",       "sysfs",         "devtmpfs",     "devpts",         "tmpfs",
    "ramfs",      "cgroup",        "cgroup2",      "securityfs",     "debugfs",
    "tracefs",    "pstore",        "bpf",          "mqueue",         "hugetlbfs",
    "configfs",   "fusectl",       "binfmt_misc",  "autofs",         "efivarfs",
    "nsfs",       "rpc_pipefs",    "nfsd",         "selinuxfs",      "overlay",
    "squashfs",   "devfs",         "fuse.gvfsd-fuse", "fuse.portal", "fuse.lxcfs",
    "fuse.snapfuse", "none",       "sockfs",       "pipefs",
};

// File systems whose data lives on another machine.
constexpr std::string_view kRemoteTypes[] = {
    "nfs",   "nfs4",  "cifs",      "smb3",   "smbfs",      "sshfs",          "fuse.sshfs",
    "9p",    "ceph",  "glusterfs", "afs",    "ncpfs",      "lustre",         "davfs",
    "coda",  "fuse.glusterfs", "fuse.davfs2", "fuse.rclone", "fuse.s3fs", "fuse.gcsfuse",
    "fuse.ceph",
};

// Each entry covers everything below it as well. "/run" is not listed because it has an exception,
// handled in isSystemMountPoint.
constexpr std::string_view kSystemMountPoints[] = {
    "/boot", "/efi", "/dev", "/proc", "/sys", "/snap", "/var/lib",
};

// Compares whole path parts, with `base` given without a trailing slash: "/boot/efi" is below
// "/boot", but "/bootstrap" is not, as its next character is no slash.
bool atOrBelow(std::string_view path, std::string_view base)
{
    return path.size() >= base.size() && path.compare(0, base.size(), base) == 0
        && (path.size() == base.size() || path[base.size()] == '/');
}

bool isOctal(char c)
{
    return c >= '0' && c <= '7';
}

// Undoes the table's escapes ("\040" for a space, "\011", "\012", "\134").
std::string unescape(std::string_view field)
{
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        // The first digit stops at 3 because "\377" is 255, the largest byte. A backslash without
        // three fitting digits after it is copied as it is.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3'
            && isOctal(field[i + 2]) && isOctal(field[i + 3])) {
            // For "\040" this gives 0 * 64 + 4 * 8 + 0 = 32, a space.
            out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8
                                            + (field[i + 3] - '0')));
            // Skips the digits, and the loop's own step passes the backslash. Output is not
            // scanned again, so "\134040" becomes the text "\040" and not a space.
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

// The fields are views into `line`, valid only as long as its text. Runs of spaces give no empty
// fields.
std::vector<std::string_view> splitFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && line[at] == ' ')
            ++at;
        const size_t end = std::min(line.find(' ', at), line.size());
        if (end > at)
            fields.push_back(line.substr(at, end - at));
        at = end;
    }
    return fields;
}

} // namespace

std::vector<Mount> parseMountInfo(std::string_view text)
{
    // id parent major:minor root mount-point options [optional fields...] - type source super-options
    std::vector<Mount> mounts;
    while (!text.empty()) {
        const size_t newline = std::min(text.find('\n'), text.size());
        const std::vector<std::string_view> fields = splitFields(text.substr(0, newline));
        text.remove_prefix(std::min(newline + 1, text.size()));

        // The number of optional fields varies, so type and source can only be found by counting
        // from the "-".
        const auto dash = std::find(fields.begin(), fields.end(), std::string_view("-"));
        // Six fixed fields must stand before the dash, and type and source after it; a line that
        // falls short is skipped and the rest still parsed.
        if (fields.size() < 6 || dash == fields.end() || dash - fields.begin() < 6
            || fields.end() - dash < 3)
            continue;
        Mount mount;
        mount.id = std::string(fields[0]);
        mount.mountPoint = unescape(fields[4]);
        mount.fsType = unescape(*(dash + 1));
        mount.source = unescape(*(dash + 2));
        mounts.push_back(std::move(mount));
    }
    return mounts;
}

std::vector<Mount> readMountTable()
{
    FILE *f = std::fopen(kMountTable, "re");
    if (!f)
        return {};
    std::string text;
    char buffer[16384];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    std::fclose(f);
    return parseMountInfo(text);
}

FileSystemKind kindOf(std::string_view fsType)
{
    if (std::find(std::begin(kRemoteTypes), std::end(kRemoteTypes), fsType) != std::end(kRemoteTypes))
        return FileSystemKind::remote;
    if (std::find(std::begin(kPseudoTypes), std::end(kPseudoTypes), fsType) != std::end(kPseudoTypes))
        return FileSystemKind::pseudo;
    // A type in neither list counts as local, so an unfamiliar disk file system is still listed.
    return FileSystemKind::local;
}

bool isSystemMountPoint(std::string_view mountPoint)
{
    for (const std::string_view base : kSystemMountPoints)
        if (atOrBelow(mountPoint, base))
            return true;
    // "/run/user/1000" is the system's, while "/run/media/disk" can be a volume.
    return atOrBelow(mountPoint, "/run") && !atOrBelow(mountPoint, "/run/media");
}

bool isVolume(const Mount &mount)
{
    return mount.mountPoint != "/" && kindOf(mount.fsType) != FileSystemKind::pseudo
        && !isSystemMountPoint(mount.mountPoint);
}

std::vector<std::string> localVolumes(const std::vector<Mount> &table)
{
    // Nothing was read, so not even the root is claimed.
    if (table.empty())
        return {};
    // The root file system is the first volume whatever its type (in a
    // container it is an overlay).
    std::vector<std::string> volumes{"/"};
    for (const Mount &mount : table) {
        if (!isVolume(mount) || kindOf(mount.fsType) != FileSystemKind::local)
            continue;
        // Mounts can be stacked on one path; the path is listed once, at its first place.
        if (std::find(volumes.begin(), volumes.end(), mount.mountPoint) == volumes.end())
            volumes.push_back(mount.mountPoint);
    }
    return volumes;
}

QStringList mountedVolumes()
{
    QStringList list;
    for (const std::string &volume : localVolumes(readMountTable()))
        list.append(QFile::decodeName(QByteArray::fromStdString(volume)));
    return list;
}

} // namespace Volumes
