// The disk-access guide: the probe rows, Re-check, Later, and the folder
// "Open settings" shows.

#include "IndexStoreTesting.h"
#include "ui/Controls.h"
#include "ui/FitText.h"
#include "ui/PermissionView.h"
#include "ui/SheetParts.h"
#include "ui/Theme.h"

#include <QDir>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Holds copies of what a row shows, not pointers to its widgets, so a list taken before a re-check
// remains usable afterwards.
struct Row {
    QString path;
    QString symbol;
    QColor symbolColor;
    QString state;
};

// Reads the rows back from the widgets by object name. The order is that in which findChildren()
// returns them, and the tests index into it. Each visible row must contain the path, the symbol
// and the state, since they are used without a null check.
QList<Row> rowsOf(const PermissionView &view)
{
    QList<Row> rows;
    for (QWidget *row : view.findChildren<QWidget *>(QStringLiteral("probeRow"))) {
        // isVisibleTo() asks whether the row would show if the guide were shown. That skips hidden
        // rows but still works for a guide that is never opened, as in the test with the real
        // probe.
        if (!row->isVisibleTo(&view))
            continue;
        auto *symbol = row->findChild<SymbolView *>(QStringLiteral("probeSymbol"));
        rows.append({row->findChild<MiddleText *>(QStringLiteral("probePath"))->text(), symbol->symbol(),
                     symbol->color(), row->findChild<QLabel *>(QStringLiteral("probeState"))->text()});
    }
    return rows;
}

// Counts by the same visibility rule as rowsOf(), so the two numbers can be compared: n rows go
// with n - 1 lines.
int separatorsOf(const PermissionView &view)
{
    int n = 0;
    for (QWidget *line : view.findChildren<QWidget *>(QStringLiteral("rowSeparator")))
        n += line->isVisibleTo(&view) ? 1 : 0;
    return n;
}

} // namespace

TEST(PermissionView, ShowsEachProbedFolderWithItsVerdict)
{
    // The second value is the verdict: false appears as "blocked" and true as "indexed". The
    // refused folder comes first, which also shows that the rows keep the order of the probe.
    const QList<FolderAccess> probes{{QStringLiteral("/home/me/Desktop"), false},
                                     {QStringLiteral("/home/me/Documents"), true},
                                     {QStringLiteral("/media/Backup"), true}};
    // The probe is passed in as a function, so the result does not depend on the folders of the
    // machine.
    PermissionView view([] {}, [&probes] { return probes; });
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    EXPECT_EQ(view.width(), 470);
    const QList<Row> rows = rowsOf(view);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].path, QStringLiteral("/home/me/Desktop"));
    EXPECT_EQ(rows[0].symbol, QStringLiteral("xmark.circle.fill"));
    EXPECT_EQ(rows[0].symbolColor, Theme::red);
    EXPECT_EQ(rows[0].state, QStringLiteral("blocked"));
    for (int i : {1, 2}) {
        EXPECT_EQ(rows[i].symbol, QStringLiteral("checkmark.circle.fill")) << i;
        EXPECT_EQ(rows[i].symbolColor, Theme::lime) << i;
        EXPECT_EQ(rows[i].state, QStringLiteral("indexed")) << i;
    }
    // A line between rows, none below the last.
    EXPECT_EQ(separatorsOf(view), 2);
}

TEST(PermissionView, RecheckProbesAgainAndLaterCloses)
{
    QList<FolderAccess> probes{{QStringLiteral("/home/me/Desktop"), false}};
    int probed = 0;
    int closed = 0;
    // The probe captures the list by reference. Assigning to probes later changes what the next
    // call returns, without the guide being told.
    PermissionView view([&closed] { ++closed; }, [&] {
        ++probed;
        return probes;
    });
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(probed, 1); // once as it is shown

    // Access granted, and a disk mounted meanwhile: seen only on Re-check.
    probes = {{QStringLiteral("/home/me/Desktop"), true}, {QStringLiteral("/media/Backup"), true}};
    // The list already holds two folders, but the guide still shows the result of its last probe.
    EXPECT_EQ(rowsOf(view).size(), 1);
    QTest::mouseClick(view.findChild<QAbstractButton *>(QStringLiteral("recheck")), Qt::LeftButton);
    EXPECT_EQ(probed, 2);
    const QList<Row> rows = rowsOf(view);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].state, QStringLiteral("indexed"));
    EXPECT_EQ(rows[1].path, QStringLiteral("/media/Backup"));
    EXPECT_EQ(separatorsOf(view), 1);

    // Neither showing the guide nor Re-check may call the close action; Later calls it once.
    EXPECT_EQ(closed, 0);
    QTest::mouseClick(view.findChild<QAbstractButton *>(QStringLiteral("later")), Qt::LeftButton);
    EXPECT_EQ(closed, 1);
}

TEST(PermissionView, TheRealProbeSeesTheHomeFoldersAppear)
{
    // The tests' home folder starts without Desktop, Documents, Downloads.
    const QString desktop = QDir::homePath() + QStringLiteral("/Desktop");
    // A folder that does not exist counts as blocked, so removing it fixes the verdict of the
    // first probe.
    QDir(desktop).removeRecursively();
    // The program's guide asks the store, which probes off the GUI thread.
    IndexStore *store = IndexStoreTesting::make();
    PermissionView view(*store, [] {});
    // Empty until the first answer has arrived, so the waits below treat "no rows yet" as "not
    // there yet" rather than indexing an empty list.
    const auto firstState = [&view] {
        const QList<Row> rows = rowsOf(view);
        return rows.isEmpty() ? QString() : rows[0].state;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstState() == QStringLiteral("blocked"); }, 10000));
    QList<Row> rows = rowsOf(view);
    // At least three, not exactly: further rows may follow the home folders.
    ASSERT_GE(rows.size(), 3);
    EXPECT_EQ(rows[0].path, desktop);

    // Creating the folder changes nothing by itself; recheck() has to start a new probe, whose
    // answer again comes later.
    ASSERT_TRUE(QDir().mkpath(desktop));
    view.recheck();
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstState() == QStringLiteral("indexed"); }, 10000));
    rows = rowsOf(view);
    EXPECT_EQ(rows[1].path, QDir::homePath() + QStringLiteral("/Documents"));
    // Restores the state described at the top of the test, so that other tests find a home folder
    // without Desktop.
    QDir(desktop).removeRecursively();
    IndexStoreTesting::destroy(store);
}

TEST(PermissionView, ALongPathIsShortenedInTheMiddleOnOneLine)
{
    // 219 characters, too long for one line in a guide 470 wide.
    const QString path = QStringLiteral("/media/") + QString(200, u'd') + QStringLiteral("/tail-folder");
    PermissionView view([] {}, [&path] { return QList<FolderAccess>{{path, true}}; });
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto *text = view.findChild<MiddleText *>(QStringLiteral("probePath"));
    const QString shown = text->shownText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("/media/d")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("tail-folder")));
    EXPECT_TRUE(shown.contains(QStringLiteral("…")));
    // A wrapped path would be taller than the height the widget asks for.
    EXPECT_EQ(text->height(), text->sizeHint().height());
    // The state word keeps its place inside the guide.
    auto *state = view.findChild<QLabel *>(QStringLiteral("probeState"));
    // The right edge of the word, in the guide's coordinates. At a width of 470 it may lie at 450
    // at most, so a long path must give way rather than push the word out.
    EXPECT_LE(state->mapTo(&view, QPoint(state->width(), 0)).x(), view.width() - 20);
}

TEST(PermissionView, OpenSettingsShowsTheFirstBlockedFolderElseHome)
{
    // In the first case both "/b" and "/c" are blocked and the earlier one wins. With nothing
    // blocked, or nothing probed at all, the home folder is the answer.
    const struct {
        QList<FolderAccess> probes;
        QString shown;
    } cases[] = {
        {{{QStringLiteral("/a"), true}, {QStringLiteral("/b"), false}, {QStringLiteral("/c"), false}},
         QStringLiteral("/b")},
        {{{QStringLiteral("/a"), true}}, QDir::homePath()},
        {{}, QDir::homePath()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PermissionView::privacyFolder(c.probes), c.shown);
}
