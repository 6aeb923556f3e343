// Volumes: reading the mount table, telling volumes from the system's own
// mounts, the changes between two tables, and, with a real mount, the log
// line and the rebuild a mount or unmount brings.

#include "test_indexstore_support.h"

#include "platform/MountWatcher.h"
#include "platform/Volumes.h"

#include <QSignalSpy>

namespace {

using namespace servicetest;
using namespace std::chrono_literals;
using Volumes::FileSystemKind;
using Volumes::Mount;

// Each line is split on its fields, and only the first (the mount's number), the fifth (the mount
// point) and the two after the dash (type and source) reach the Mount. The dash has to be searched
// for: the optional fields before it number none, one or two in these lines.
TEST(VolumeTable, ParsesMountInfoLinesAndUndoesTheEscapes)
{
    const std::string text =
        "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
        // optional fields before the dash
        "28 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw,discard\n"
        "70 28 8:17 / /media/u/My\\040Disk rw,nosuid shared:40 master:2 - vfat /dev/sdb1 rw\n"
        "71 28 0:50 / /mnt/back\\134slash rw - nfs4 server:/export\\040x rw\n"
        // a bind mount of a folder: its root field is the folder
        "72 28 254:0 /srv/data /mnt/bind rw - ext4 /dev/vda rw\n"
        "garbage\n"
        "1 2 3 4 5 6 7\n" // no dash
        "\n"
        "73 28 0:51 / /last rw - tmpfs tmpfs rw"; // no final line feed
    // Six of the nine lines survive, in their order. The single word, the line without a dash and
    // the empty line are dropped without ending the parse. Escapes are octal and are undone in the
    // mount point and in the source alike: \040 becomes a space, \134 a backslash.
    const std::vector<Mount> expected = {
        {"22", "/proc", "proc", "proc"},
        {"28", "/", "ext4", "/dev/vda"},
        {"70", "/media/u/My Disk", "vfat", "/dev/sdb1"},
        {"71", "/mnt/back\\slash", "nfs4", "server:/export x"},
        {"72", "/mnt/bind", "ext4", "/dev/vda"},
        {"73", "/last", "tmpfs", "tmpfs"},
    };
    EXPECT_EQ(Volumes::parseMountInfo(text), expected);
}

TEST(VolumeTable, FileSystemKinds)
{
    // The word fuse alone settles nothing: fuseblk is local, fuse.sshfs remote and fuse.gvfsd-fuse
    // pseudo, so the full type name must be looked at.
    const std::pair<const char *, FileSystemKind> cases[] = {
        {"ext4", FileSystemKind::local},      {"btrfs", FileSystemKind::local},
        {"xfs", FileSystemKind::local},       {"vfat", FileSystemKind::local},
        {"exfat", FileSystemKind::local},     {"fuseblk", FileSystemKind::local}, // NTFS disks
        {"zfs", FileSystemKind::local},       {"iso9660", FileSystemKind::local},
        {"nfs4", FileSystemKind::remote},     {"cifs", FileSystemKind::remote},
        {"fuse.sshfs", FileSystemKind::remote}, {"9p", FileSystemKind::remote},
        {"tmpfs", FileSystemKind::pseudo},    {"proc", FileSystemKind::pseudo},
        {"overlay", FileSystemKind::pseudo},  {"squashfs", FileSystemKind::pseudo},
        {"cgroup2", FileSystemKind::pseudo},  {"fuse.gvfsd-fuse", FileSystemKind::pseudo},
        {"autofs", FileSystemKind::pseudo},
    };
    for (const auto &[type, kind] : cases)
        EXPECT_EQ(Volumes::kindOf(type), kind) << type;
}

TEST(VolumeTable, SystemMountPoints)
{
    // Prefixes match whole path components: /boot/efi falls under /boot, /bootcamp does not. /run
    // is the system's except below /run/media, where disks are mounted, and /run/mediax shows that
    // this exception also ends at a component. /var itself is no system mount point, though a
    // container's mount deep inside it is.
    const std::pair<const char *, bool> cases[] = {
        {"/boot", true},          {"/boot/efi", true},        {"/bootcamp", false},
        {"/efi", true},           {"/proc/sys/fs/binfmt_misc", true},
        {"/run/user/1000", true}, {"/run/media/u/USB", false}, {"/run/mediax", true},
        {"/media/u/USB", false},  {"/mnt/data", false},       {"/home", false},
        {"/var/lib/docker/overlay2/x/merged", true},          {"/var", false},
        {"/snap/core/1", true},   {"/", false},
    };
    for (const auto &[path, system] : cases)
        EXPECT_EQ(Volumes::isSystemMountPoint(path), system) << path;
}

TEST(VolumeTable, LocalVolumesStartWithTheRootAndLeaveOutTheRest)
{
    // Three of the eight rows remain. The root is kept although overlay is a pseudo type, and the
    // second /home adds nothing.
    const std::vector<Mount> table = {
        {"1", "/proc", "proc", "proc"},
        {"2", "/", "overlay", "overlay"}, // a container's root counts all the same
        {"3", "/home", "ext4", "/dev/sda2"},
        {"4", "/boot/efi", "vfat", "/dev/sda1"},
        {"5", "/mnt/nas", "nfs4", "nas:/share"},
        {"6", "/tmp", "tmpfs", "tmpfs"},
        {"7", "/media/u/USB Stick", "exfat", "/dev/sdb1"},
        {"8", "/home", "ext4", "/dev/sda2"}, // mounted twice at one place
    };
    EXPECT_EQ(Volumes::localVolumes(table),
              (std::vector<std::string>{"/", "/home", "/media/u/USB Stick"}));
    // The root comes from the table, so an empty table yields no volumes at all.
    EXPECT_TRUE(Volumes::localVolumes({}).empty());
}

// The real mount table differs between machines, so this checks properties that hold for whatever
// is mounted instead of a fixed list.
TEST(VolumeTable, MountedVolumesOfThisMachine)
{
    const QStringList volumes = Volumes::mountedVolumes();
    ASSERT_FALSE(volumes.isEmpty());
    EXPECT_EQ(volumes.first(), QStringLiteral("/"));
    // A set drops duplicates, so equal sizes mean no volume is listed twice.
    EXPECT_EQ(volumes.size(), QSet<QString>(volumes.begin(), volumes.end()).size());
    // Every other one is a local file system at a mount point of its own.
    const std::vector<Mount> table = Volumes::readMountTable();
    // The root is skipped because it counts whatever its type, as in a container.
    for (const QString &volume : volumes.mid(1)) {
        const bool local = std::any_of(table.begin(), table.end(), [&](const Mount &m) {
            // The table holds paths as raw bytes, so the QString is encoded back to a file name
            // before comparing.
            return m.mountPoint == QFile::encodeName(volume).toStdString()
                && Volumes::kindOf(m.fsType) == FileSystemKind::local
                && !Volumes::isSystemMountPoint(m.mountPoint);
        });
        EXPECT_TRUE(local) << volume.toStdString();
    }
}

// One row of the table below: changes is what must come out of before and after, each entry being
// true for a mount or false for an unmount, then the mount point. The text in what names the row
// when it fails.
struct ChangeCase {
    const char *what;
    std::vector<Mount> before, after;
    std::vector<MountWatcher::Change> changes;
};

TEST(VolumeTable, ChangesBetweenTwoTables)
{
    const Mount root{"1", "/", "ext4", "/dev/vda"};
    const Mount usb{"40", "/media/u/USB", "vfat", "/dev/sdb1"};
    const Mount nas{"41", "/mnt/nas", "nfs4", "nas:/share"};
    const Mount run{"42", "/run/user/1000", "tmpfs", "tmpfs"};
    const Mount efi{"43", "/boot/efi", "vfat", "/dev/sda1"};
    // A comparison by number alone would see 40 in both tables and report nothing. The mount point
    // has to count too, giving an unmount followed by a mount.
    const Mount otherUsb{"40", "/media/u/Other", "exfat", "/dev/sdc1"}; // the number used again
    // Shares are reported here although the list of local volumes leaves them out. In the last row
    // the share, number 41, comes before the disk, number 40: the order is the table's, not that
    // of the numbers.
    const ChangeCase cases[] = {
        {"nothing", {root, usb}, {root, usb}, {}},
        {"a disk mounted", {root}, {root, usb}, {{true, "/media/u/USB"}}},
        {"a share mounted", {root}, {root, nas}, {{true, "/mnt/nas"}}},
        {"a disk unmounted", {root, usb, nas}, {root, nas}, {{false, "/media/u/USB"}}},
        {"system mounts pass unseen", {root}, {root, run, efi}, {}},
        {"one out, another in at the same number", {root, usb}, {root, otherUsb},
         {{false, "/media/u/USB"}, {true, "/media/u/Other"}}},
        {"two at once, in table order", {root}, {root, nas, usb},
         {{true, "/mnt/nas"}, {true, "/media/u/USB"}}},
    };
    for (const ChangeCase &c : cases)
        EXPECT_EQ(MountWatcher::changes(c.before, c.after), c.changes) << c.what;
}

class VolumeChanges : public StoreTest {};

TEST_F(VolumeChanges, AMountAndAnUnmountAreLoggedOnceEachAndRebuildTheIndex)
{
    // Mounting needs rights the test may not have, so a refusal skips it with the reason. In a
    // private namespace the mounts made below stay invisible to the rest of the system.
    std::string why;
    if (!enterPrivateMountNamespace(why))
        GTEST_SKIP() << why;
    // Both folders lie outside the indexed root, so a rebuild can't be put down to a file changing
    // inside it.
    const QString source = tree(QStringLiteral("disk"));
    const QString target = tree(QStringLiteral("Backup"));
    makeFiles(source, 3);
    QDir().mkpath(target);
    setRoots({tree(QStringLiteral("roots"))});
    QDir().mkpath(tree(QStringLiteral("roots")));
    IndexStore::indexURL();
    IndexStoreTesting::setLiveTiming(*store, 80ms, 400ms, 200ms);

    store->observeVolumes();
    // A second registration would log each change twice and fail the counts at the end.
    store->observeVolumes(); // registered once
    ASSERT_TRUE(bindMount(source, target));
    // A bind mount takes the file system type of its source, so whether it counts as a volume
    // depends on where the temporary folder lives. If several entries share the target, the last
    // one decides.
    bool targetIsVolume = false;
    for (const Mount &mount : Volumes::readMountTable())
        if (mount.mountPoint == QFile::encodeName(target).toStdString())
            targetIsVolume = Volumes::isVolume(mount);
    if (!targetIsVolume) {
        // The skip leaves the test early, so the mount is undone first.
        unmount(target);
        GTEST_SKIP() << "the temporary folder is on a memory file system: a bind mount of it is no volume";
    }

    // The match is on the exact text, which says 3 seconds even with the shortened timing set
    // above.
    const QString mounted = QStringLiteral("卷变化：NSWorkspaceDidMountNotification ") + target
        + QStringLiteral("，3 秒后重建索引");
    // The "] " closes the prefix of a log line, so the whole message must equal the text, not
    // merely end with it.
    const auto linesEnding = [](const QString &text) {
        QStringList found;
        for (const QString &line : scanLogLines())
            if (line.endsWith(QStringLiteral("] ") + text))
                found << line;
        return found;
    };
    // This counts over the whole log and is not reset: 1 is expected after the mount and 2 after
    // the unmount.
    const auto scansStarted = [] { return scanLogLines().filter(QStringLiteral("] 开始扫描 roots=")).size(); };

    ASSERT_TRUE(QTest::qWaitFor([&] { return !linesEnding(mounted).isEmpty(); }, kWaitMs));
    // The rebuild follows the line.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scansStarted() == 1; }, kWaitMs));
    // The first rebuild must be over before the unmount, so that the second scan is clearly the
    // unmount's own.
    ASSERT_TRUE(waitIdle());

    ASSERT_TRUE(unmount(target));
    const QString unmounted = QStringLiteral("卷变化：NSWorkspaceDidUnmountNotification ") + target
        + QStringLiteral("，3 秒后重建索引");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !linesEnding(unmounted).isEmpty(); }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return scansStarted() == 2; }, kWaitMs));
    ASSERT_TRUE(waitIdle());

    // The waits above only prove that each line appeared at least once. These counts, taken once
    // all is idle, rule out repeats, and the total of 2 rules out a line for any other mount.
    EXPECT_EQ(linesEnding(mounted).size(), 1);
    EXPECT_EQ(linesEnding(unmounted).size(), 1);
    EXPECT_EQ(scanLogLines().filter(QStringLiteral("卷变化：")).size(), 2);
}

} // namespace
