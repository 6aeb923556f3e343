// The settings sheet: the edited root list, the volume rows and their taps,
// saving with "Rebuild index", the blocked-folder section and the
// statistics following the service.

#include "ui/Controls.h"
#include "service/IndexStore.h"
#include "l10n/L10n.h"
#include "ui/FitText.h"
#include "ui/SettingsView.h"
#include "ui/SheetParts.h"
#include "ui/Theme.h"
#include "support.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <unistd.h>

using widgettest::SettingGuard;

namespace {

// The order and contents matter to the tests: "/" is deliberately not first, and
// "/System/Volumes/Data" is an entry the sheet has to leave out. Four paths go in, so three rows
// are expected, "/", "/media/usb" and "/mnt/data".
const QStringList kVolumes{QStringLiteral("/media/usb"), QStringLiteral("/"), QStringLiteral("/System/Volumes/Data"),
                           QStringLiteral("/mnt/data")};

// The emptiness check has to come first, because QSignalSpy::wait only reports signals that come
// in while it waits. A signal recorded before the call would otherwise cost the full ten seconds
// and read as a failure.
bool arrived(QSignalSpy &spy)
{
    return !spy.isEmpty() || spy.wait(10000);
}

// Reads the raw stored value, without the service's reading of it. A missing key and a stored
// empty list both come back empty here, while IndexStore::indexRoots() turns an empty list into
// "/".
QStringList savedRoots()
{
    return QSettings(QStringLiteral("Vantrel"), QStringLiteral("Vantrel")).value(QStringLiteral("indexRoots")).toStringList();
}

// Gives each test its own store and a sheet built on demand by open(). The sheet works on a
// reference to the store, and its dismiss callback only counts, so a test can tell "asked to
// close" from "still open" while the widget stays alive for further checks.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override { store = IndexStoreTesting::make(); }

    void TearDown() override
    {
        // The sheet refers to the store, so it has to go before the store is destroyed.
        view.reset();
        IndexStoreTesting::destroy(store);
    }

    // A sheet over the saved roots (none saved when `saved` is empty).
    void open(const std::optional<QStringList> &saved,
              SettingsView::FolderChooser chooser = [](QWidget *) { return std::nullopt; })
    {
        // A test may call open() several times. Ending the old guard before the next one begins
        // keeps two guards from overlapping on the same key.
        savedGuard.reset();
        // nullopt stands for a key that is not there at all, which differs from passing a list
        // without entries. This has to happen before the sheet is built, since the sheet takes its
        // starting roots from the setting.
        savedGuard.emplace(QStringLiteral("indexRoots"),
                           saved ? std::optional<QVariant>(QVariant(*saved)) : std::nullopt);
        // The volumes come from a fixed list, and the folder chooser is a plain function that by
        // default answers "cancelled", so no test depends on the machine's disks or opens a
        // dialog.
        view = std::make_unique<SettingsView>(*store, [this] { ++dismissed; }, [] { return kVolumes; }, chooser);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    // The volume rows as shown: path and whether it reads "indexed".
    QList<std::pair<QString, bool>> volumeRows() const
    {
        QList<std::pair<QString, bool>> rows;
        for (QWidget *row : view->findChildren<QWidget *>(QStringLiteral("volumeRow"))) {
            // isVisibleTo asks whether the row would show within the sheet, so the result does not
            // depend on the window itself being on screen.
            if (!row->isVisibleTo(view.get()))
                continue;
            // Every row must carry a volumeState label, as it is used without a null check. Any
            // text other than "indexed" counts as false.
            const QString state = row->findChild<QLabel *>(QStringLiteral("volumeState"))->text();
            rows.append({row->property("path").toString(), state == QStringLiteral("indexed")});
        }
        return rows;
    }

    // Collects what the list displays, to be compared with view->roots(), which is what the sheet
    // holds. With no roots left the result is empty, even though a dash is displayed in their
    // place.
    QStringList rootRows() const
    {
        QStringList rows;
        for (MiddleText *path : view->findChildren<MiddleText *>(QStringLiteral("rootPath"))) {
            if (path->isVisibleTo(view.get()))
                rows.append(path->text());
        }
        return rows;
    }

    IndexStore *store = nullptr;
    std::optional<SettingGuard> savedGuard;
    std::unique_ptr<SettingsView> view;
    int dismissed = 0;
};

} // namespace

TEST_F(SettingsTest, IsA560PointSquare)
{
    open(std::nullopt);
    // Measured after the window has been shown, so the layout has had its chance to enlarge the
    // sheet.
    EXPECT_EQ(view->size(), QSize(560, 560));
}

TEST_F(SettingsTest, NothingSavedListsTheWholeSystemAndEveryVolumeIndexed)
{
    open(std::nullopt);
    EXPECT_EQ(view->roots(), QStringList{QStringLiteral("/")});
    EXPECT_EQ(rootRows(), QStringList{QStringLiteral("/")});
    EXPECT_EQ(view->findChild<SymbolView *>(QStringLiteral("rootSymbol"))->symbol(), QStringLiteral("internaldrive"));

    // "/" first, then the volumes in their order, the system's own left out.
    const QList<std::pair<QString, bool>> expected{
        {QStringLiteral("/"), true}, {QStringLiteral("/media/usb"), true}, {QStringLiteral("/mnt/data"), true}};
    EXPECT_EQ(volumeRows(), expected);
}

TEST_F(SettingsTest, OnlySlashOrTheExactPathCoversAVolume)
{
    // "/mnt" is the parent of "/mnt/data" and still must not count as covering it; a prefix
    // comparison would wrongly report that row as "indexed".
    open(QStringList{QStringLiteral("/home/me/Projects"), QStringLiteral("/mnt")});
    // No such folder here: its row is marked.
    EXPECT_EQ(view->findChildren<SymbolView *>(QStringLiteral("rootSymbol"))[0]->symbol(),
              QStringLiteral("exclamationmark.triangle.fill"));
    const QList<std::pair<QString, bool>> none{
        {QStringLiteral("/"), false}, {QStringLiteral("/media/usb"), false}, {QStringLiteral("/mnt/data"), false}};
    EXPECT_EQ(volumeRows(), none);

    // A tap appends the volume: only its row turns "indexed"; nothing saved.
    QTest::mouseClick(view->findChildren<QWidget *>(QStringLiteral("volumeRow"))[1], Qt::LeftButton);
    EXPECT_EQ(view->roots(), (QStringList{QStringLiteral("/home/me/Projects"), QStringLiteral("/mnt"),
                                          QStringLiteral("/media/usb")}));
    const QList<std::pair<QString, bool>> one{
        {QStringLiteral("/"), false}, {QStringLiteral("/media/usb"), true}, {QStringLiteral("/mnt/data"), false}};
    EXPECT_EQ(volumeRows(), one);
    EXPECT_EQ(savedRoots(), (QStringList{QStringLiteral("/home/me/Projects"), QStringLiteral("/mnt")}));
    EXPECT_EQ(dismissed, 0);
}

TEST_F(SettingsTest, VolumeTapsEditOrSaveAndRebuild)
{
    // With "/" absent from the list, a tap only edits: it adds the volume or removes it. With "/"
    // present, the tapped volume replaces the whole list and is applied at once. So {"/a", "/"}
    // tapped at "/mnt/data" becomes just {"/mnt/data"}, and "/a" is dropped too.
    const struct {
        const char *what;
        QStringList start;
        QString tapped;
        QStringList after;
        bool applied; // saved, rebuilt and closed
    } cases[] = {
        {"append", {"/a"}, "/mnt/data", {"/a", "/mnt/data"}, false},
        {"remove the first occurrence", {"/media/usb", "/mnt/data", "/media/usb"}, "/media/usb",
         {"/mnt/data", "/media/usb"}, false},
        {"whole system to one disk", {"/"}, "/media/usb", {"/media/usb"}, true},
        {"whole system among others", {"/a", "/"}, "/mnt/data", {"/mnt/data"}, true},
        {"whole system tapped", {"/"}, "/", {"/"}, true},
    };
    for (const auto &c : cases) {
        open(c.start);
        // The counter belongs to the fixture and would carry over from the previous case.
        dismissed = 0;
        // A rebuild "runs" already: the sheet's own asks for nothing more.
        IndexStoreTesting::setIsIndexing(*store, true);
        // Created after the flag is set, so that change is not recorded and any entry must come
        // from the tap.
        QSignalSpy indexing(store, &IndexStore::isIndexingChanged);
        view->toggleVolume(c.tapped);
        EXPECT_EQ(view->roots(), c.after) << c.what;
        EXPECT_EQ(savedRoots(), c.applied ? c.after : c.start) << c.what;
        EXPECT_EQ(dismissed, c.applied ? 1 : 0) << c.what;
        EXPECT_TRUE(indexing.isEmpty()) << c.what;
        // The store is shared by all cases, so the next sheet must again open over an idle one.
        IndexStoreTesting::setIsIndexing(*store, false);
    }
}

TEST_F(SettingsTest, ARootThatDoesNotExistIsMarked)
{
    QTemporaryDir tmp;
    const QString there = tmp.path();
    const QString gone = tmp.path() + QStringLiteral("/gone");
    const QString file = tmp.path() + QStringLiteral("/a file");
    // Opening for writing creates the empty file, and the temporary QFile closes it at the end of
    // the statement.
    QFile(file).open(QIODevice::WriteOnly);
    open(QStringList{QStringLiteral("/"), there, gone, file});
    const struct {
        QString path;
        const char *symbol;
        bool marked;
    } rows[] = {
        {QStringLiteral("/"), "internaldrive", false},
        {there, "folder", false},
        {gone, "exclamationmark.triangle.fill", true},
        {file, "exclamationmark.triangle.fill", true}, // not a folder either
    };
    const QList<QWidget *> rowWidgets = view->findChildren<QWidget *>(QStringLiteral("rootRow"));
    ASSERT_EQ(rowWidgets.size(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(rows[i].path.toStdString());
        QWidget *row = rowWidgets[i];
        EXPECT_EQ(row->findChild<MiddleText *>(QStringLiteral("rootPath"))->text(), rows[i].path);
        EXPECT_EQ(row->findChild<SymbolView *>(QStringLiteral("rootSymbol"))->symbol(),
                  QLatin1String(rows[i].symbol));
        QLabel *note = row->findChild<QLabel *>(QStringLiteral("rootMissing"));
        // The note exists only in marked rows. Elsewhere it is absent, not hidden, which is why
        // the null pointer itself is the check.
        EXPECT_EQ(note != nullptr, rows[i].marked);
        if (note) {
            EXPECT_EQ(note->text(), QStringLiteral("not found"));
        }
    }
}

TEST_F(SettingsTest, AddingFoldersAppendsNewOnesInTheChoosersOrder)
{
    // Captured by reference below, so the test can change the chooser's reply after the sheet has
    // been built.
    std::optional<QStringList> answer;
    open(QStringList{QStringLiteral("/b")}, [&answer](QWidget *) { return answer; });

    answer = std::nullopt; // cancelled
    view->pickFolders();
    EXPECT_EQ(view->roots(), QStringList{QStringLiteral("/b")});

    // Starting from "/b": "/c" is appended, "/b" is already there, "/a" is appended, and the
    // second "/c" is skipped because the first has just been added. The result is "/b", "/c",
    // "/a", unsorted.
    answer = QStringList{QStringLiteral("/c"), QStringLiteral("/b"), QStringLiteral("/a"), QStringLiteral("/c")};
    QTest::mouseClick(view->findChild<QAbstractButton *>(QStringLiteral("addFolder")), Qt::LeftButton);
    EXPECT_EQ(view->roots(), (QStringList{QStringLiteral("/b"), QStringLiteral("/c"), QStringLiteral("/a")}));
    EXPECT_EQ(rootRows(), view->roots());
    // Nothing is saved before "Rebuild index".
    EXPECT_EQ(savedRoots(), QStringList{QStringLiteral("/b")});
}

TEST_F(SettingsTest, RemovingEveryRootShowsTheDashAndSavesAnEmptyList)
{
    open(QStringList{QStringLiteral("/a"), QStringLiteral("/b")});
    // With a rebuild marked as running, "Rebuild index" saves and closes but starts no scan of
    // these made-up folders.
    IndexStoreTesting::setIsIndexing(*store, true);
    QTest::mouseClick(view->findChildren<QAbstractButton *>(QStringLiteral("removeRoot"))[0], Qt::LeftButton);
    EXPECT_EQ(view->roots(), QStringList{QStringLiteral("/b")});
    // Indexes follow the current list: "/b" moved to 0 when "/a" was removed.
    view->removeRoot(0);
    EXPECT_TRUE(view->roots().isEmpty());
    EXPECT_TRUE(rootRows().isEmpty());
    QWidget *dash = view->findChild<QWidget *>(QStringLiteral("rootsEmpty"));
    ASSERT_NE(dash, nullptr);
    EXPECT_EQ(dash->findChild<QLabel *>()->text(), QStringLiteral("—"));

    QTest::mouseClick(view->findChild<QAbstractButton *>(QStringLiteral("rebuild")), Qt::LeftButton);
    EXPECT_EQ(dismissed, 1);
    EXPECT_TRUE(savedRoots().isEmpty());
    // The service reads it as the whole system, and so does the next sheet.
    EXPECT_EQ(IndexStore::indexRoots(), QStringList{QStringLiteral("/")});
    // This second sheet needs neither a dismiss action nor a chooser, as only its starting list is
    // read. Being local, it is gone before TearDown destroys the store.
    SettingsView again(*store, {}, [] { return kVolumes; });
    EXPECT_EQ(again.roots(), QStringList{QStringLiteral("/")});
}

TEST_F(SettingsTest, IndexEveryDiskAndCloseSaveNothing)
{
    open(QStringList{QStringLiteral("/a")});
    QTest::mouseClick(view->findChild<QAbstractButton *>(QStringLiteral("allDisks")), Qt::LeftButton);
    EXPECT_EQ(view->roots(), QStringList{QStringLiteral("/")});
    QTest::mouseClick(view->findChild<QAbstractButton *>(QStringLiteral("close")), Qt::LeftButton);
    // One dismissal in total, so the "allDisks" button changed the list without closing the sheet.
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(savedRoots(), QStringList{QStringLiteral("/a")});
}

TEST_F(SettingsTest, OneFolderIsSavedSoTheServiceReadsItBack)
{
    open(QStringList{QStringLiteral("/a"), QStringLiteral("/b")});
    IndexStoreTesting::setIsIndexing(*store, true);
    view->removeRoot(0);
    // The check goes through IndexStore::indexRoots() and not savedRoots(), because what counts is
    // the form in which the service gets the list.
    view->apply();
    // However the settings file keeps a list of one, the service gets it.
    EXPECT_EQ(IndexStore::indexRoots(), QStringList{QStringLiteral("/b")});
}

TEST_F(SettingsTest, RebuildSavesStartsARebuildAndTheStateFollowsIt)
{
    // This test runs a real rebuild, so it uses the fixture tree, whose record count is known.
    open(QStringList{widgettest::fixtureTree()});
    EXPECT_EQ(view->statValue("state"), QStringLiteral("Ready"));
    EXPECT_EQ(view->statValue("index_file"), IndexStore::indexURL());

    QSignalSpy indexing(store, &IndexStore::isIndexingChanged);
    view->apply();
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(savedRoots(), QStringList{widgettest::fixtureTree()});
    // No waiting here: the rebuild must be announced before apply() returns.
    ASSERT_FALSE(indexing.isEmpty());
    EXPECT_TRUE(store->isIndexing());
    // While it runs, the state is the service's progress text.
    EXPECT_EQ(view->statValue("state"), store->progressText());
    EXPECT_NE(view->statValue("state"), QStringLiteral("Ready"));

    // When it ends: Ready, with the new index's numbers.
    indexing.clear();
    // The start signal was cleared above, so the next one to arrive is the end of the rebuild.
    ASSERT_TRUE(arrived(indexing));
    EXPECT_FALSE(store->isIndexing());
    EXPECT_EQ(view->statValue("state"), QStringLiteral("Ready"));
    EXPECT_EQ(view->statValue("records"), QString::number(widgettest::fixtureRecords()));
    EXPECT_EQ(view->statValue("mem_use"), humanSize(store->indexBytes()));
}

TEST_F(SettingsTest, RebuildDuringARebuildSavesAndClosesWithoutASecondOne)
{
    open(QStringList{QStringLiteral("/a")});
    IndexStoreTesting::setIsIndexing(*store, true);
    IndexStoreTesting::setProgressText(*store, QStringLiteral("Scanned 500 · Documents"));
    EXPECT_EQ(view->statValue("state"), QStringLiteral("Scanned 500 · Documents"));

    // Set up after the progress text was changed by hand, so only a change caused by the sheet
    // would be recorded.
    QSignalSpy progress(store, &IndexStore::progressTextChanged);
    view->toggleVolume(QStringLiteral("/mnt/data"));
    view->apply();
    EXPECT_EQ(savedRoots(), (QStringList{QStringLiteral("/a"), QStringLiteral("/mnt/data")}));
    EXPECT_EQ(dismissed, 1);
    EXPECT_TRUE(progress.isEmpty()); // the running rebuild goes on alone
}

TEST_F(SettingsTest, BlockedFolderSectionFollowsTheCount)
{
    open(std::nullopt);
    // The same widget is held through the whole test: the section exists from the start and is
    // shown or hidden as the count changes, not rebuilt.
    QWidget *section = view->findChild<QWidget *>(QStringLiteral("deniedSection"));
    EXPECT_FALSE(section->isVisibleTo(view.get()));

    IndexStoreTesting::setDeniedCount(*store, 3);
    EXPECT_TRUE(section->isVisibleTo(view.get()));
    EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("deniedText"))->text(),
              QStringLiteral("3 folders were blocked by system permissions"));
    auto *path = view->findChild<SelectableText *>(QStringLiteral("deniedPath"));
    // The count and the path arrive separately, so the section can show a number while no path is
    // known yet.
    EXPECT_FALSE(path->isVisibleTo(view.get()));

    IndexStoreTesting::setDeniedPath(*store, QStringLiteral("/root/private"));
    EXPECT_TRUE(path->isVisibleTo(view.get()));
    EXPECT_EQ(path->fullText(), QStringLiteral("/root/private"));

    // The path is still set at this point; a count of zero alone hides the section.
    IndexStoreTesting::setDeniedCount(*store, 0);
    EXPECT_FALSE(section->isVisibleTo(view.get()));
}

TEST_F(SettingsTest, RecordTakesTheFirstKeyThatCanBeGlobalAndStoresIt)
{
    SettingGuard stored(QStringLiteral("vtl.hotkey"), std::nullopt);
    open(std::nullopt);
    auto *text = view->findChild<QLabel *>(QStringLiteral("hotkeyText"));
    // No hot key in this program (the tests run without the shell).
    EXPECT_EQ(text->text(), QStringLiteral("no hot key"));

    view->recordHotKey();
    EXPECT_TRUE(view->isRecording());
    EXPECT_EQ(text->text(), QStringLiteral("Press the new key…"));
    const struct {
        Qt::KeyboardModifiers modifiers;
        int key;
        bool taken;
    } presses[] = {
        {Qt::AltModifier, Qt::Key_Alt, false},         // a modifier on its own: still waiting
        {Qt::NoModifier, Qt::Key_K, false},            // a plain letter would take typing away
        {Qt::ShiftModifier, Qt::Key_Space, false},
        {Qt::ControlModifier | Qt::AltModifier, Qt::Key_K, true},
    };
    for (const auto &p : presses) {
        // A refused key still returns true: while recording, the sheet consumes every press, so
        // none of them acts as a normal key. Only the fourth press ends the recording.
        EXPECT_TRUE(view->recordKey(p.modifiers, p.key));
        EXPECT_EQ(view->isRecording(), !p.taken);
    }
    EXPECT_EQ(QSettings(QStringLiteral("Vantrel"), QStringLiteral("Vantrel")).value(QStringLiteral("vtl.hotkey")),
              QVariant(QStringLiteral("Ctrl+Alt+K")));
    // Not recording: keys are the sheet's own again.
    EXPECT_FALSE(view->recordKey(Qt::ControlModifier | Qt::AltModifier, Qt::Key_J));
}

TEST_F(SettingsTest, EscapeLeavesTheHotKeyAsItWas)
{
    SettingGuard stored(QStringLiteral("vtl.hotkey"), QVariant(QStringLiteral("Ctrl+Alt+Space")));
    open(std::nullopt);
    view->recordHotKey();
    // Sent as a real key event, not through recordKey(), to cover the sheet's own key handling.
    // Escape here ends the recording only; the zero count at the end shows the sheet was not
    // closed as well.
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_FALSE(view->isRecording());
    // The label stays at "no hot key" although "Ctrl+Alt+Space" is stored, so it does not simply
    // repeat the setting.
    EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("hotkeyText"))->text(), QStringLiteral("no hot key"));
    EXPECT_EQ(QSettings(QStringLiteral("Vantrel"), QStringLiteral("Vantrel")).value(QStringLiteral("vtl.hotkey")),
              QVariant(QStringLiteral("Ctrl+Alt+Space")));
    EXPECT_EQ(dismissed, 0);
}

TEST_F(SettingsTest, StartAtLoginWritesAndRemovesTheAutostartEntry)
{
    QTemporaryDir config;
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    // Has to precede open(), so that the box starts from this empty folder and the user's own
    // autostart entries are left alone.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    open(std::nullopt);
    auto *box = view->findChild<QCheckBox *>(QStringLiteral("loginStart"));
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isChecked());
    const QString entry = config.path() + QStringLiteral("/autostart/org.vantrel.Vantrel.desktop");

    box->setChecked(true);
    EXPECT_TRUE(QFile::exists(entry));
    box->setChecked(false);
    EXPECT_FALSE(QFile::exists(entry));

    // A folder that cannot be written: the box falls back to what is on disk.
    ASSERT_TRUE(QFile(config.path()).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // Root bypasses permission bits, so the refusal can only be provoked as an ordinary user.
    if (::geteuid() != 0) {
        box->setChecked(true);
        EXPECT_FALSE(box->isChecked());
    }
    // Write permission is needed again for QTemporaryDir to remove the folder's contents.
    QFile(config.path()).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_CONFIG_HOME", oldConfig);
}

TEST(SelectableText, ALongPathIsShortenedInItsMiddleToItsLines)
{
    const QFont font = Theme::font(9, QFont::Normal, true);
    const QString path = QStringLiteral("/home/someone/") + QString(300, u'x') + QStringLiteral("/the-end.txt");
    // The path has 326 characters, far more than two lines of 200 pixels hold, so the cut must
    // fall among the x's and leave both recognisable ends in place.
    const QString shown = elideMiddleToLines(path, font, 200, 2);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("/home/some")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("the-end.txt")));
    EXPECT_TRUE(shown.contains(QStringLiteral("…")));
    // Short enough texts stay as they are.
    EXPECT_EQ(elideMiddleToLines(QStringLiteral("/tmp"), font, 200, 2), QStringLiteral("/tmp"));
}
