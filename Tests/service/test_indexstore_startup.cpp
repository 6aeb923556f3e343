// Start-up of the index service: loading the index file or building one,
// the configured roots, the statistics and the scan log.

#include "test_indexstore_support.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>

#include <unistd.h>

namespace {

using namespace servicetest;

// Needs nothing beyond the base fixture. Each test starts with no data folder, no stored roots and
// a store that has not been bootstrapped, so it can prepare files and settings first.
class Startup : public StoreTest {};

TEST_F(Startup, StatisticsBeforeAnyIndexAreZeroAndEmpty)
{
    // Publishing without an index must give the empty values, including an invalid date for the
    // age, and must not make the store ready.
    store->publishStats();
    EXPECT_EQ(store->totalCount(), 0u);
    EXPECT_EQ(store->indexBytes(), 0u);
    EXPECT_EQ(store->deniedCount(), 0u);
    EXPECT_EQ(store->deniedPath(), QString());
    EXPECT_FALSE(store->ready());
    EXPECT_FALSE(store->indexAge().isValid());
}

TEST_F(Startup, WithoutIndexFileBuildsOneAndIsReadyOnlyWhenItEnds)
{
    makeFiles(tree(QStringLiteral("docs")), 12);
    setRoots({tree(QStringLiteral("docs"))});
    // Connected before bootstrap so that the signals of the whole run are recorded.
    SignalOrder order(*store);

    store->bootstrap();
    // No events have been processed since bootstrap returned, so these values must have been set
    // within the call itself.
    EXPECT_TRUE(store->isIndexing());
    EXPECT_FALSE(store->ready());
    EXPECT_EQ(store->progressText(), QStringLiteral("Indexing"));

    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(store->ready());
    EXPECT_EQ(store->totalCount(), 12u);
    EXPECT_GT(store->indexBytes(), 0u);
    EXPECT_TRUE(QFile::exists(IndexStore::indexURL()));
    // The seconds carry exactly one decimal, as in "Index ready · 0.3s". The text is English
    // because the fixture stores that language.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Index ready · \\d+\\.\\ds$"))
                    .match(store->progressText())
                    .hasMatch())
        << store->progressText().toStdString();
    EXPECT_LT(qAbs(store->indexAge().secsTo(QDateTime::currentDateTimeUtc())), 60);

    // The completion publishes in this order (unchanged values stay quiet).
    const QStringList tail{QStringLiteral("isIndexing"), QStringLiteral("ready"),
                           QStringLiteral("indexAge"),   QStringLiteral("progressText"),
                           QStringLiteral("totalCount"), QStringLiteral("indexBytes")};
    // Only the last six signals are compared, since the start of the scan has already sent some of
    // its own. The size check keeps the start position passed to mid from going negative.
    ASSERT_GE(order.names.size(), tail.size());
    EXPECT_EQ(order.names.mid(order.names.size() - tail.size()), tail) << order.names.join(u' ').toStdString();
}

// The age given to the index file, and whether bootstrap must start a rebuild because of it.
struct AgeCase {
    qint64 ageSeconds;
    bool rebuilds;
};

TEST_F(Startup, LoadsTheIndexFileAtOnceAndRebuildsOnlyWhenOlderThanSixHours)
{
    // The limit is 21600 seconds. The two close cases, 21540 and 21660, keep a minute away from it
    // because time passes between setting the age and reading it; a case at exactly 21600 would
    // depend on that delay.
    const AgeCase cases[] = {
        {0, false},
        {5 * 3600, false},
        {6 * 3600 - 60, false},
        {6 * 3600 + 60, true},
        {7 * 3600, true},
    };
    makeFiles(tree(QStringLiteral("docs")), 7);
    setRoots({tree(QStringLiteral("docs"))});
    for (const AgeCase &c : cases) {
        SCOPED_TRACE(c.ageSeconds);
        const QString file = IndexStore::indexURL();
        // Written again in each round, since a rebuild in the round before may have replaced the
        // file and its age.
        const testsupport::WrittenIndex written = testsupport::writeIndexFile(file, {tree(QStringLiteral("docs"))});
        ASSERT_TRUE(written.saved);
        const quint64 n = written.records;
        setAge(file, c.ageSeconds);
        // Read back from the file after ageing it: the store must report the file's own time as
        // the index age, and not the time of loading.
        const QDateTime fileTime = QFileInfo(file).lastModified().toUTC();

        store->bootstrap();
        // Checked before any event is processed, which shows that the file is loaded within
        // bootstrap, even when a rebuild follows.
        EXPECT_TRUE(store->ready());
        EXPECT_EQ(store->totalCount(), n);
        EXPECT_EQ(store->indexAge().toSecsSinceEpoch(), fileTime.toSecsSinceEpoch());
        EXPECT_EQ(store->isIndexing(), c.rebuilds);
        // Lets a rebuild finish before the next round writes the same file. The tree has not
        // changed, so the count stays n either way.
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(store->totalCount(), n);
    }
}

// The loaded index gets its search aids on the index queue, and the store
// says so; a rebuild's new index gets them too.
TEST_F(Startup, LoadedAndRebuiltIndexesGetTheirSearchAids)
{
    makeFiles(tree(QStringLiteral("docs")), 5);
    setRoots({tree(QStringLiteral("docs"))});
    ASSERT_TRUE(testsupport::writeIndexFile(IndexStore::indexURL(), {tree(QStringLiteral("docs"))}).saved);
    // The index file is fresh, so bootstrap starts no rebuild and the first signal can only belong
    // to the loaded index. The second then belongs to the rebuild.
    QSignalSpy prepared(store, &IndexStore::searchPrepared);

    store->bootstrap();
    ASSERT_TRUE(QTest::qWaitFor([&] { return prepared.count() == 1; }, kWaitMs));

    rebuildAndWait();
    ASSERT_TRUE(QTest::qWaitFor([&] { return prepared.count() == 2; }, kWaitMs));
    EXPECT_EQ(store->totalCount(), 5u);
}

TEST_F(Startup, DamagedIndexFileIsRebuiltSilently)
{
    makeFiles(tree(QStringLiteral("docs")), 3);
    setRoots({tree(QStringLiteral("docs"))});
    writeFile(IndexStore::indexURL(), QByteArray("not an index file at all, just some bytes........."));

    store->bootstrap();
    // A file that cannot be read as an index is treated like a missing one: nothing is ready yet,
    // and a build starts at once.
    EXPECT_FALSE(store->ready());
    EXPECT_TRUE(store->isIndexing());
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(store->ready());
    EXPECT_EQ(store->totalCount(), 3u);
}

TEST_F(Startup, IndexFileLivesInTheDataFolder)
{
    // Removed so that the call to indexURL below has to create the folder, and the permissions
    // checked are those it gives.
    QDir(dataFolder()).removeRecursively();
    const QString expected = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Vantrel/index.vtl");
    EXPECT_EQ(IndexStore::indexURL(), expected);
    EXPECT_TRUE(QFileInfo(dataFolder()).isDir()); // created on the way
    // Owner only: it holds the list of every file name.
    EXPECT_EQ(QFileInfo(dataFolder()).permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
              QFile::Permissions());
}

// One stored setting and the roots that must come out of it; what names the case in a failure
// message.
struct RootsCase {
    const char *what;
    QVariant stored; // invalid: nothing stored
    QStringList roots;
};

TEST_F(Startup, RootsComeFromSettingsOrDefaultToTheWholeSystem)
{
    const QStringList whole{QStringLiteral("/")};
    // A value that does not fit is dropped as a whole: the list of "/a" and 3 gives "/", not "/a",
    // and the number 42 is not taken as a folder name. Duplicates stay, so "/" and "//" give "/"
    // twice.
    const RootsCase cases[] = {
        {"nothing stored", QVariant(), whole},
        {"empty list", QVariant(QStringList()), whole},
        {"a number", QVariant(42), whole},
        {"list with a number", QVariant(QVariantList{QStringLiteral("/a"), 3}), whole},
        {"two folders", QVariant(QStringList{QStringLiteral("/a"), QStringLiteral("/b c")}),
         {QStringLiteral("/a"), QStringLiteral("/b c")}},
        {"list of strings as variants", QVariant(QVariantList{QStringLiteral("/a")}), {QStringLiteral("/a")}},
        // The settings file gives a one-folder list back as a plain string.
        {"one folder as string", QVariant(QStringLiteral("/only")), {QStringLiteral("/only")}},
        // Folders as people type them reach the scan absolute and without
        // a trailing slash.
        {"trailing, doubled slashes and dots",
         QVariant(QStringList{QStringLiteral("/a/"), QStringLiteral("//b//c/./"), QStringLiteral("/d/e/../f")}),
         {QStringLiteral("/a"), QStringLiteral("/b/c"), QStringLiteral("/d/f")}},
        {"the whole system stays /", QVariant(QStringList{QStringLiteral("/"), QStringLiteral("//")}), {whole[0], whole[0]}},
        {"relative to the home folder", QVariant(QStringList{QStringLiteral("docs/")}),
         {QDir::homePath() + QStringLiteral("/docs")}},
    };
    for (const RootsCase &c : cases) {
        SCOPED_TRACE(c.what);
        {
            // The block ends the life of this settings object, which writes its pending change
            // before indexRoots reads the value.
            QSettings settings(QStringLiteral("Vantrel"), QStringLiteral("Vantrel"));
            if (c.stored.isValid())
                settings.setValue(QStringLiteral("indexRoots"), c.stored);
            else
                settings.remove(QStringLiteral("indexRoots"));
        }
        EXPECT_EQ(IndexStore::indexRoots(), c.roots);
    }
}

TEST_F(Startup, SetIndexRootsStoresTheRootsAndRebuildsFromThem)
{
    // The folders differ in size, 4 files against 3, so the count alone tells which one was
    // scanned.
    makeFiles(tree(QStringLiteral("alpha")), 4, QStringLiteral("alpha"));
    makeFiles(tree(QStringLiteral("beta")), 3, QStringLiteral("beta"));
    setRoots({tree(QStringLiteral("beta"))});
    rebuildAndWait();
    ASSERT_EQ(store->totalCount(), 3u);

    // Stored as the scan takes it, whatever the caller's spelling.
    store->setIndexRoots({tree(QStringLiteral("alpha")) + QStringLiteral("//")});
    // The call must start the rebuild itself; nothing else here asks for one.
    EXPECT_TRUE(store->isIndexing());
    ASSERT_TRUE(waitIdle());
    // Reads the raw setting, because indexRoots tidies paths as it reads and would hide a value
    // stored with its slashes.
    EXPECT_EQ(QSettings(QStringLiteral("Vantrel"), QStringLiteral("Vantrel")).value(QStringLiteral("indexRoots")).toStringList(),
              QStringList{tree(QStringLiteral("alpha"))});
    EXPECT_EQ(IndexStore::indexRoots(), QStringList{tree(QStringLiteral("alpha"))});
    EXPECT_EQ(store->totalCount(), 4u);
}

TEST_F(Startup, OnlyTheConfiguredRootsAreScanned)
{
    // 4 and 3 files make the expected 7; scanning gamma too would give 12. The space in "beta dir"
    // checks that a root is taken whole.
    makeFiles(tree(QStringLiteral("alpha")), 4, QStringLiteral("alpha"));
    makeFiles(tree(QStringLiteral("beta dir")), 3, QStringLiteral("beta"));
    makeFiles(tree(QStringLiteral("gamma")), 5, QStringLiteral("gamma"));
    setRoots({tree(QStringLiteral("alpha")), tree(QStringLiteral("beta dir"))});

    store->bootstrap();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(store->totalCount(), 7u);

    SearchOptions options;
    // Matches only the first file of each folder, so a scanned gamma would add a third name.
    options.text = QStringLiteral("0000");
    searchAndWait(options);
    QStringList names;
    for (const SearchHit &hit : store->hits())
        names << hit.name;
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("alpha0000.txt"), QStringLiteral("beta0000.txt")}));

    // The log keeps this Chinese wording although the language is set to English.
    const QString started = QStringLiteral("开始扫描 roots=[\"%1\", \"%2\"]")
                                .arg(tree(QStringLiteral("alpha")), tree(QStringLiteral("beta dir")));
    const QStringList log = scanLogLines();
    ASSERT_FALSE(log.isEmpty());
    // The time in front varies, so only the text after the bracket is compared. The system log
    // gets the same text behind "Vantrel: " and without a time.
    EXPECT_TRUE(log.first().endsWith(QStringLiteral("] ") + started)) << log.first().toStdString();
    EXPECT_TRUE(syslogLines->contains((QStringLiteral("Vantrel: ") + started).toStdString()));
}

TEST_F(Startup, RefusedFolderIsCountedAndNamed)
{
    // Root may read a folder whatever its permission bits say, so nothing would be refused.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every folder";
    makeFiles(tree(QStringLiteral("docs")), 2);
    const QString locked = tree(QStringLiteral("docs/locked"));
    QDir().mkpath(locked);
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::Permissions()));
    setRoots({tree(QStringLiteral("docs"))});

    store->bootstrap();
    // The result is kept and checked only after the permissions are back, because a failing ASSERT
    // leaves the test at once and the locked folder would remain.
    const bool idle = waitIdle();
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_TRUE(idle);
    EXPECT_EQ(store->deniedCount(), 1u);
    EXPECT_EQ(store->deniedPath(), locked);
}

TEST_F(Startup, ScanLogLinesCarryAnIsoUtcTime)
{
    IndexStore::indexURL(); // makes the folder
    IndexStore::log(QStringLiteral("first line"));
    // The percent signs must come out unchanged, which shows that the message is not used as a
    // format string, and the Chinese text that it is written as UTF-8.
    IndexStore::log(QStringLiteral("100% %s %n 你好"));
    const QStringList log = scanLogLines();
    ASSERT_EQ(log.size(), 2);
    const QRegularExpression line(
        QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\\] (.*)$"));
    const auto first = line.match(log[0]);
    const auto second = line.match(log[1]);
    ASSERT_TRUE(first.hasMatch()) << log[0].toStdString();
    ASSERT_TRUE(second.hasMatch()) << log[1].toStdString();
    EXPECT_EQ(first.captured(1), QStringLiteral("first line"));
    EXPECT_EQ(second.captured(1), QStringLiteral("100% %s %n 你好"));
}

TEST_F(Startup, ScanLogWithoutItsFolderWritesNothing)
{
    // The counterpart to indexURL: log must not create the folder, so the line is simply dropped.
    QDir(dataFolder()).removeRecursively();
    IndexStore::log(QStringLiteral("nowhere to go"));
    EXPECT_FALSE(QFileInfo::exists(dataFolder()));
}

} // namespace
