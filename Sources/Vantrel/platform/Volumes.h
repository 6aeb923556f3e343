#pragma once

// The mount table (/proc/self/mountinfo): what is mounted where, which of
// the mounts are volumes in the user's sense (disks, partitions, network
// shares, not the kernel's own file systems), and the list of local ones.

#include <QStringList>

#include <string>
#include <string_view>
#include <vector>

namespace Volumes {

// One line of the mount table.
struct Mount {
    std::string id;         // the mount's number, unique while it is mounted
    std::string mountPoint; // with the table's octal escapes undone
    std::string fsType;     // "ext4", "nfs4", "fuse.sshfs", ...
    std::string source;     // "/dev/sda1", "server:/export", ...
    bool operator==(const Mount &) const = default;
};

// The mounts of a mountinfo text, in its order; lines that do not parse are
// left out.
std::vector<Mount> parseMountInfo(std::string_view text);

// The calling process's mount table; empty when it cannot be read.
std::vector<Mount> readMountTable();

enum class FileSystemKind {
    pseudo, // the kernel's and the system's plumbing: proc, tmpfs, overlay, ...
    local,  // data on a device of this machine
    remote, // data on another machine: nfs, cifs, sshfs, ...
};
FileSystemKind kindOf(std::string_view fsType);

// Mount points the system keeps for itself and no user picks as a volume:
// "/boot", "/efi", "/dev", "/proc", "/sys", "/snap", "/var/lib" and what
// lies below them, and "/run" except "/run/media" (where removable disks
// appear on some systems).
bool isSystemMountPoint(std::string_view mountPoint);

// A mount whose coming and going is a volume change: a local or remote file
// system at a mount point that is not the system's own. ("/" is never
// mounted or unmounted while the program runs.)
bool isVolume(const Mount &mount);

// The real local volumes of `table`: "/" first, then every local file
// system at a mount point that is not the system's own, in table order,
// each path once. Empty for an empty table.
std::vector<std::string> localVolumes(const std::vector<Mount> &table);

// localVolumes() of the current mount table, as file names.
QStringList mountedVolumes();

} // namespace Volumes
