// The access problems a scan reports (refused folders) as the service
// publishes them: after a rebuild, and unchanged by live re-indexing.

#include "test_indexstore_support.h"

#include <QSignalSpy>

namespace {

using namespace servicetest;
using namespace std::chrono_literals;

class AccessProblems : public StoreTest {};

TEST_F(AccessProblems, ARefusedFolderIsCountedAndNamedAfterTheRebuildAndStaysThroughReindexing)
{
    // The scan runs on indexQ's thread: that thread loses root's right to
    // read every folder for the length of the rebuild (without root, the
    // folder's permissions alone close it).
    makeFiles(tree(QStringLiteral("docs")), 2);
    const QString locked = tree(QStringLiteral("docs/locked"));
    makeFiles(locked, 1);
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::Permissions()));
    setRoots({tree(QStringLiteral("docs"))});
    IndexStore::indexURL();

    IndexStoreTesting::onIndexQ(*store, [] { setReadOverride(false); });
    rebuildAndWait();
    IndexStoreTesting::onIndexQ(*store, [] { setReadOverride(true); });
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    EXPECT_EQ(store->deniedCount(), 1u);
    EXPECT_EQ(store->deniedPath(), locked);
    EXPECT_FALSE(store->permissionSuspect());
    EXPECT_FALSE(store->waitingPermission());

    // A live re-index changes the records, not what the scan met.
    IndexStoreTesting::setLiveTiming(*store, 50ms, 200ms, 200ms);
    store->startWatching();
    ASSERT_TRUE(QTest::qWaitFor([&] { return IndexStoreTesting::watchPasses(*store) > 0; }, kWaitMs));
    QSignalSpy deniedChanged(store, &IndexStore::deniedCountChanged);
    QSignalSpy pathChanged(store, &IndexStore::deniedPathChanged);
    const quint64 before = store->totalCount();
    writeFile(tree(QStringLiteral("docs/new.txt")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->totalCount() == before + 1; }, kWaitMs));
    EXPECT_EQ(store->deniedCount(), 1u);
    EXPECT_EQ(store->deniedPath(), locked);
    EXPECT_EQ(deniedChanged.count(), 0);
    EXPECT_EQ(pathChanged.count(), 0);
}

} // namespace
