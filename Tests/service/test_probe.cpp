// The disk-access probe: which folders are probed in which order, and what
// counts as readable.

#include "test_indexstore_support.h"

#include "platform/Volumes.h"

#include <QSignalSpy>
#include <QThread>

#include <unistd.h>

namespace {

using namespace servicetest;

// Only listable and empty are expected to probe as readable: what counts is whether the folder can
// be listed, not whether it holds anything.
enum class Shape { listable, empty, missing, notAFolder, closed };

// Gives `path` the shape; a closed folder has no permissions at all.
void shape(const QString &path, Shape s)
{
    // The permissions come back first because a closed folder left by an earlier case could not be
    // listed, and so not emptied, by the removal below. On a path that does not exist the call
    // fails and the result is ignored.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Two removals, because the earlier shape may be a folder or a plain file; the one that does
    // not fit does nothing.
    QDir(path).removeRecursively();
    QFile::remove(path);
    switch (s) {
    case Shape::listable:
        writeFile(path + QStringLiteral("/note.txt"));
        break;
    case Shape::empty:
        QDir().mkpath(path);
        break;
    case Shape::missing:
        break;
    case Shape::notAFolder:
        writeFile(path, "text");
        break;
    case Shape::closed:
        // The file goes in before the permissions are dropped; afterwards nothing could be created
        // inside.
        writeFile(path + QStringLiteral("/secret.txt"));
        QFile::setPermissions(path, QFileDevice::Permissions());
        break;
    }
}

// probeAccess() as a program without root's right to read everything sees it.
QList<FolderAccess> probeAsAUser()
{
    // The lambda returns nothing and fills this local by reference, so withoutReadOverride must
    // have run it by the time it returns.
    QList<FolderAccess> result;
    withoutReadOverride([&] { result = IndexStore::probeAccess(); });
    return result;
}

// readable[i] belongs to the i-th folder in the order desktop, documents, downloads, which is also
// the order of `names` in the test.
struct ProbeCase {
    Shape desktop, documents, downloads;
    bool readable[3];
};

// The probe touches no service state: no service is made.
class Probe : public ::testing::Test {
protected:
    // These folders lie in the home shared by the tests, not in `tmp`, so deleting `tmp` would not
    // clear them.
    void TearDown() override
    {
        // Leave the home folder open for the next test.
        for (const char *name : {"Desktop", "Documents", "Downloads"})
            shape(QDir::homePath() + u'/' + QLatin1String(name), Shape::missing);
    }
    QString tree(const QString &sub) const { return tmp.path() + u'/' + sub; }
    QTemporaryDir tmp;
};

TEST_F(Probe, HomeFoldersComeFirstAndAreReadableWhenTheyCanBeListed)
{
    // The last row mixes the shapes, so one closed folder must not affect the answer for its
    // neighbours: {listable, closed, notAFolder} gives {true, false, false}.
    const ProbeCase cases[] = {
        {Shape::listable, Shape::listable, Shape::listable, {true, true, true}},
        {Shape::empty, Shape::listable, Shape::empty, {true, true, true}},
        {Shape::missing, Shape::missing, Shape::missing, {false, false, false}},
        {Shape::closed, Shape::closed, Shape::closed, {false, false, false}},
        {Shape::listable, Shape::closed, Shape::notAFolder, {true, false, false}},
    };
    const QString home = QDir::homePath();
    const QStringList names{QStringLiteral("/Desktop"), QStringLiteral("/Documents"),
                            QStringLiteral("/Downloads")};
    for (const ProbeCase &c : cases) {
        shape(home + names[0], c.desktop);
        shape(home + names[1], c.documents);
        shape(home + names[2], c.downloads);
        const QList<FolderAccess> result = probeAsAUser();
        // A lower bound, since mounted volumes may follow the three home folders. It also stops
        // the test before the loop indexes past the end.
        ASSERT_GE(result.size(), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(result[i].path, home + names[i]);
            EXPECT_EQ(result[i].readable, c.readable[i])
                << names[i].toStdString() << " in case " << (&c - cases);
        }
    }
}

TEST_F(Probe, HomeFoldersGoByTheirXdgNames)
{
    // A German desktop: its folders are the ones probed, and an English
    // folder that does not exist is not reported.
    const QString home = QDir::homePath();
    const QString dirs = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/user-dirs.dirs");
    // No line is written for the download folder, which is what sends the third entry to its
    // fallback name.
    writeFile(dirs, "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                    "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    shape(home + QStringLiteral("/Schreibtisch"), Shape::listable);
    shape(home + QStringLiteral("/Dokumente"), Shape::closed);
    shape(home + QStringLiteral("/Downloads"), Shape::empty);
    const QList<FolderAccess> result = probeAsAUser();
    // The clean-up comes before the checks because a failing ASSERT leaves the function at once.
    // TearDown knows just the English names, so these two folders and the file would stay behind
    // for later tests.
    QFile::remove(dirs);
    for (const char *name : {"Schreibtisch", "Dokumente"})
        shape(home + u'/' + QLatin1String(name), Shape::missing);

    ASSERT_GE(result.size(), 3);
    EXPECT_EQ(result[0].path, home + QStringLiteral("/Schreibtisch"));
    EXPECT_TRUE(result[0].readable);
    EXPECT_EQ(result[1].path, home + QStringLiteral("/Dokumente"));
    EXPECT_FALSE(result[1].readable);
    EXPECT_EQ(result[2].path, home + QStringLiteral("/Downloads")); // the English fallback
    EXPECT_TRUE(result[2].readable);
}

TEST_F(Probe, VolumesFollowInTableOrderWithoutTheSystemVolume)
{
    // The expectation is built from the machine's own mount table, so the test holds anywhere:
    // mounts of "/", "/boot" and "/data" must give "/boot", "/data" in that order.
    QStringList expected;
    for (const QString &volume : Volumes::mountedVolumes())
        if (volume != QStringLiteral("/") && !volume.startsWith(QStringLiteral("/System/Volumes")))
            expected << volume;
    const QList<FolderAccess> result = IndexStore::probeAccess();
    QStringList volumes;
    // Entries 0 to 2 are the home folders, so volumes start at index 3.
    for (qsizetype i = 3; i < result.size(); ++i)
        volumes << result[i].path;
    EXPECT_EQ(volumes, expected);
}

TEST_F(Probe, AMountedVolumeIsProbedWithItsOwnReadability)
{
    std::string why;
    // Bind mounts need a mount namespace of the test's own; where none can be had, the test is
    // skipped with the reason.
    if (!enterPrivateMountNamespace(why))
        GTEST_SKIP() << why;
    const QString openDisk = tree(QStringLiteral("open-disk"));
    const QString closedDisk = tree(QStringLiteral("closed-disk"));
    const QString openAt = tree(QStringLiteral("Backup"));
    const QString closedAt = tree(QStringLiteral("Locked"));
    makeFiles(openDisk, 2);
    makeFiles(closedDisk, 2);
    QDir().mkpath(openAt);
    QDir().mkpath(closedAt);
    ASSERT_TRUE(bindMount(openDisk, openAt));
    ASSERT_TRUE(bindMount(closedDisk, closedAt));
    if (!Volumes::mountedVolumes().contains(openAt)) {
        // GTEST_SKIP returns from the test, so both mounts are undone first.
        unmount(openAt);
        unmount(closedAt);
        GTEST_SKIP() << "the temporary folder is on a memory file system: a bind mount of it is no volume";
    }
    // A bind mount shows the same folder as its source, so closing the source closes `closedAt`
    // too.
    QFile::setPermissions(closedDisk, QFileDevice::Permissions());

    const QList<FolderAccess> result = probeAsAUser();
    // Opened again before any check can end the test, so that the temporary folder can be deleted.
    QFile::setPermissions(closedDisk, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    unmount(openAt);
    unmount(closedAt);

    // -1 means not found, so the ASSERT_GE checks against 3 catch both a missing volume and one
    // listed among the home folders.
    qsizetype openIndex = -1;
    qsizetype closedIndex = -1;
    for (qsizetype i = 0; i < result.size(); ++i) {
        if (result[i].path == openAt)
            openIndex = i;
        if (result[i].path == closedAt)
            closedIndex = i;
    }
    ASSERT_GE(openIndex, 3);
    ASSERT_GE(closedIndex, 3);
    EXPECT_LT(openIndex, closedIndex); // mounted first, listed first
    EXPECT_TRUE(result[openIndex].readable);
    EXPECT_FALSE(result[closedIndex].readable);
    for (const FolderAccess &folder : result)
        EXPECT_NE(folder.path, QStringLiteral("/"));
}

// The store's probe: run off the GUI thread, published there.
class StoreProbe : public StoreTest {};

TEST_F(StoreProbe, IsPublishedFromTheStoresOwnThreadAndAnswersTheCaller)
{
    // Null until the callback runs, so it also serves as the condition of the wait below.
    QThread *answeredOn = nullptr;
    QList<FolderAccess> answered;
    QSignalSpy published(store, &IndexStore::folderAccessChanged);
    store->probe([&](const QList<FolderAccess> &result) {
        answeredOn = QThread::currentThread();
        answered = result;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answeredOn != nullptr; }, kWaitMs));

    EXPECT_EQ(answeredOn, store->thread()); // answered on the GUI thread
    // Checked without a further wait: the signal must have been sent by the time the answer is
    // seen.
    EXPECT_EQ(published.count(), 1);
    EXPECT_EQ(store->folderAccess(), answered);
    EXPECT_EQ(answered, IndexStore::probeAccess());

    // The same result again: the caller is answered, nothing is published.
    bool again = false;
    store->probe([&](const QList<FolderAccess> &) { again = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return again; }, kWaitMs));
    // The spy counts from its creation, so 1 is still the publication of the first probe.
    EXPECT_EQ(published.count(), 1);
}

} // namespace
