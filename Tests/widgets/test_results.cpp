// The results table: the selection rules of the keyboard, the column
// header's sort clicks, what the rows show and how they are drawn, clicks,
// the context menu and the row actions on real files.

#include "ui/ContentView.h"
#include "ui/Controls.h"
#include "ui/FitText.h"
#include "ui/IconCache.h"
#include "l10n/L10n.h"
#include "ui/ResultsModel.h"
#include "ui/ResultsTable.h"
#include "ui/Theme.h"
#include "shell/FileActions.h"
#include "ContentViewFixture.h"
#include "support.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QProcess>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using widgettest::SettingGuard;
using widgettest::hit;

namespace {

// The order of the ids is the order of the rows, and an id may be repeated. Id 10 gets the name
// "file-10.txt".
QList<SearchHit> hitsWithIds(std::initializer_list<quint32> ids)
{
    QList<SearchHit> hits;
    for (quint32 id : ids)
        hits.append(hit(id, QStringLiteral("file-%1.txt").arg(id)));
    return hits;
}

// Records the URLs the desktop is asked to open, instead of opening them.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    // Files opened go through FileActions' opener, folders (the reveal's
    // fallback) through the desktop services.
    explicit OpenedUrls(bool opens = true)
    {
        // The handler is registered for the whole process and calls the slot by its name, so
        // "open" has to remain a slot that takes a URL.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open");
        // Both routes end in open(), so urls lists files and folders together in the order of the
        // requests. done is called before the opener returns, with the outcome chosen in the
        // constructor.
        FileActions::setOpenerForTesting([this, opens](const QString &path, std::function<void(bool)> done) {
            open(QUrl::fromLocalFile(path));
            done(opens);
        });
    }
    // Both hooks refer to this object. Left in place, they would be called on a destroyed one by a
    // later test.
    ~OpenedUrls() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        FileActions::setOpenerForTesting({});
    }
    QList<QUrl> urls;

public slots:
    // The URL is stored before the signal goes out, so a test woken by the signal finds it in the
    // list.
    void open(const QUrl &url)
    {
        urls.append(url);
        emit urlOpened();
    }

signals:
    void urlOpened();
};

// A search window over a private index service whose hits a test sets.
class ResultsTest : public widgettest::ContentViewFixture {
protected:
    ResultsTable *table() const { return view->findChild<ResultsTable *>(QStringLiteral("resultsList")); }
    ResultsHeader *header() const { return view->findChild<ResultsHeader *>(QStringLiteral("columnHeader")); }
    ResultsHeaderCell *cell(const char *key) const
    {
        // The key completes the object name: "size" finds "headerCell_size".
        return view->findChild<ResultsHeaderCell *>(QStringLiteral("headerCell_") + QLatin1String(key));
    }

    // The centre of row `row` in the table's viewport.
    QPoint rowCentre(int row) const
    {
        // The row's position already takes scrolling into account, so the point is right for a
        // scrolled table too, as long as the row is in view.
        return {table()->viewport()->width() / 2, table()->rowViewportPosition(row) + ResultsLayout::rowHeight / 2};
    }
};

} // namespace

// ---- Selection rules ----------------------------------------------------------------------------

TEST(ResultsSelection, MoveAndCurrentHitFollowTheKeyboardRules)
{
    const std::optional<quint32> none;
    // The results fit a start position of -1 when the selection is missing, and a clamp to the
    // rows. A step of +3 without a selection gives -1 + 3 = 2, the third row; -1 without one gives
    // -2, clamped to 0. From row 2 a step of -7 gives -5, also clamped to 0. With id 10 at rows 0
    // and 2, +1 lands on 20; counting from the later row would give 30.
    const struct {
        const char *what;
        QList<SearchHit> hits;
        std::optional<quint32> selected;
        int step;
        std::optional<quint32> moved;   // none: nothing moves
        std::optional<quint32> current; // before the move
    } cases[] = {
        {"no selection, Down selects the first", hitsWithIds({10, 20}), none, +1, 10, 10},
        {"no selection, Up selects the first too", hitsWithIds({10, 20}), none, -1, 10, 10},
        {"first selected, Down selects the second", hitsWithIds({10, 20}), 10, +1, 20, 10},
        {"last selected, Down stays", hitsWithIds({10, 20}), 20, +1, 20, 20},
        {"first selected, Up stays", hitsWithIds({10, 20}), 10, -1, 10, 10},
        {"selection gone from the hits: from above the first row", hitsWithIds({10, 20, 30}), 99, +1, 10, 10},
        {"selection gone, Up", hitsWithIds({10, 20, 30}), 99, -1, 10, 10},
        {"big steps are clamped at the end", hitsWithIds({10, 20, 30}), 10, +5, 30, 10},
        {"and at the start", hitsWithIds({10, 20, 30}), 30, -7, 10, 30},
        {"no selection, a step of 3 lands on the third", hitsWithIds({10, 20, 30, 40}), none, +3, 30, 10},
        // An id listed twice counts at its first row.
        {"repeated id: the first row counts", hitsWithIds({10, 20, 10, 30}), 10, +1, 20, 10},
        {"no hits: nothing to move or act on", {}, 10, +1, none, none},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ResultsModel::moved(c.hits, c.selected, c.step), c.moved) << c.what;
        // Without a usable selection the current hit is the first one, so an action has a target
        // before any key was pressed. Just the id is compared, as it identifies the hit.
        const std::optional<SearchHit> current = ResultsModel::currentHit(c.hits, c.selected);
        EXPECT_EQ(current ? std::optional<quint32>(current->id) : none, c.current) << c.what;
    }
}

TEST_F(ResultsTest, DownDownDownUpUpWalkTheListAndNeverScroll)
{
    QList<SearchHit> many;
    // Ids start at 1000 so that an id cannot be mistaken for a row number: 1060 is row 60.
    for (quint32 i = 0; i < 100; ++i)
        many.append(hit(1000 + i, QStringLiteral("n%1").arg(i)));
    setHits(many);
    show();
    // A precondition: if all rows fitted, a scroll position of 0 at the end would prove nothing.
    ASSERT_GT(table()->verticalScrollBar()->maximum(), 0);

    view->move(+1);
    EXPECT_EQ(view->selected(), 1000u);
    view->move(+1);
    EXPECT_EQ(view->selected(), 1001u);
    // The first step goes back to row 0, the second is clamped there.
    view->move(-1);
    view->move(-1);
    EXPECT_EQ(view->selected(), 1000u);

    // Far below the visible rows: the table stays where it was.
    for (int i = 0; i < 60; ++i)
        view->move(+1);
    EXPECT_EQ(view->selected(), 1060u);
    // Gives a scroll that was merely queued the chance to happen before the position is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(table()->verticalScrollBar()->value(), 0);
}

TEST_F(ResultsTest, SelectionOutlivesHitsWithoutItAndReturnsWithThem)
{
    setHits(hitsWithIds({1, 2, 3}));
    view->setSelected(2);
    auto *model = qobject_cast<ResultsModel *>(table()->model());
    // Id 2 sits in row 1 of the first list.
    EXPECT_TRUE(model->data(model->index(1, 0), ResultsModel::SelectedRole).toBool());

    setHits(hitsWithIds({4, 5}));
    // The selection is an id, not a row. It is kept while no row carries it, and currentHit()
    // falls back to the first row meanwhile.
    EXPECT_EQ(view->selected(), 2u);
    EXPECT_EQ(view->currentHit()->id, 4u);
    for (int row = 0; row < 2; ++row)
        EXPECT_FALSE(model->data(model->index(row, 0), ResultsModel::SelectedRole).toBool());
    // Down starts above the first row again.
    view->move(+1);
    EXPECT_EQ(view->selected(), 4u);

    view->setSelected(2);
    // Id 2 returns behind a new first row; the mark has to follow the id to row 1.
    setHits(hitsWithIds({7, 2}));
    EXPECT_TRUE(model->data(model->index(1, 0), ResultsModel::SelectedRole).toBool());
    EXPECT_EQ(view->currentHit()->id, 2u);
}

// ---- Column header ----------------------------------------------------------------------------

TEST_F(ResultsTest, HeaderClicksSortNameThreeTimesThenSize)
{
    show();
    ASSERT_NE(header(), nullptr);
    EXPECT_EQ(header()->height(), ResultsLayout::headerHeight);
    // At the start the hits are ordered by relevance, so no header cell may look sorted.
    for (ResultsHeaderCell *c : header()->cells())
        EXPECT_FALSE(c->isSorted()) << "relevance has no column";

    // The clicks build on each other: each line starts from the state the line before left. A
    // repeated click flips the direction, and a new column starts ascending. Going from name
    // ascending to size changes just the column and costs one search, while going from size
    // descending to path changes column and direction and costs two.
    const struct {
        const char *cell;
        SortColumn sort;
        bool ascending;
        const char *chevron;
        size_t requests; // searches asked for by the click
    } clicks[] = {
        {"name", SortColumn::name, true, "chevron.up", 1},
        {"name", SortColumn::name, false, "chevron.down", 1},
        {"name", SortColumn::name, true, "chevron.up", 1},
        {"size", SortColumn::size, true, "chevron.up", 1},
        {"size", SortColumn::size, false, "chevron.down", 1},
        // A new column after a descending one: sort, then ascending; two
        // searches, the second with both changes.
        {"path", SortColumn::path, true, "chevron.up", 2},
        {"mtime", SortColumn::mtime, true, "chevron.up", 1},
    };
    for (const auto &c : clicks) {
        // Emptied before each click, so the count covers this click alone.
        requests.clear();
        QTest::mouseClick(cell(c.cell), Qt::LeftButton);
        EXPECT_EQ(view->options().sort, c.sort) << c.cell;
        EXPECT_EQ(view->options().ascending, c.ascending) << c.cell;
        // Stops the test when the count is wrong, since back() on an empty list is undefined.
        ASSERT_EQ(requests.size(), c.requests) << c.cell;
        EXPECT_EQ(requests.back().options.sort, c.sort) << c.cell;
        EXPECT_EQ(requests.back().options.ascending, c.ascending) << c.cell;

        // Only the sorted column is cyan and carries the chevron.
        for (ResultsHeaderCell *other : header()->cells()) {
            // Compared by pointer: exactly the cell that was clicked may be marked.
            const bool sorted = other == cell(c.cell);
            EXPECT_EQ(other->isSorted(), sorted) << c.cell;
            EXPECT_EQ(other->title()->color(), sorted ? Theme::cyan : Theme::textDim) << c.cell;
            EXPECT_EQ(other->chevron(), sorted ? QLatin1String(c.chevron) : QString()) << c.cell;
        }
    }
}

TEST_F(ResultsTest, HeaderTitlesAreTheColumnNames)
{
    const char *keys[] = {"name", "path", "size", "mtime"};
    for (const char *key : keys)
        EXPECT_EQ(cell(key)->title()->text(), L10n::t(QLatin1String(key)));
}

TEST_F(ResultsTest, CellsLineUpUnderTheirTitlesAlsoWhenScrollingAndMirrored)
{
    QList<SearchHit> many;
    // Enough rows for the table to need scrolling, which the check of the scroll indicator below
    // requires.
    for (quint32 i = 0; i < 80; ++i)
        many.append(hit(i + 1, QStringLiteral("n%1").arg(i)));
    setHits(many);
    show();

    // Horizontal extent of a column's content, in the view's coordinates.
    const auto rowCell = [this](int column) {
        ResultsTable *t = table();
        const bool rtl = t->isRightToLeft();
        // The position is the left edge of the column in either direction. The first column's
        // inset is then taken from its outer side: in English left grows by the inset, in Arabic
        // right shrinks by it. The last column is treated the other way round.
        int left = t->columnViewportPosition(column);
        int right = left + t->columnWidth(column);
        // The row insets belong to the first and the last column.
        if (column == ResultsModel::NameColumn)
            (rtl ? right : left) += rtl ? -ResultsLayout::inset : ResultsLayout::inset;
        if (column == ResultsModel::MtimeColumn)
            (rtl ? left : right) += rtl ? ResultsLayout::inset : -ResultsLayout::inset;
        const QPoint origin = t->viewport()->mapTo(view.get(), QPoint(0, 0));
        return std::pair{origin.x() + left, origin.x() + right};
    };
    const auto titleCell = [this](const char *key) {
        // The end is computed as left plus width, because QRect::right() is one less. That makes
        // it comparable with the end rowCell() returns.
        const QRect r(cell(key)->mapTo(view.get(), QPoint(0, 0)), cell(key)->size());
        return std::pair{r.left(), r.left() + r.width()};
    };
    // A width of 0 stands for the Path column, which has no fixed width to check.
    const struct {
        const char *key;
        int column;
        int width;
    } columns[] = {
        {"name", ResultsModel::NameColumn, ResultsLayout::nameWidth},
        {"path", ResultsModel::PathColumn, 0},
        {"size", ResultsModel::SizeColumn, ResultsLayout::sizeWidth},
        {"mtime", ResultsModel::MtimeColumn, ResultsLayout::mtimeWidth},
    };

    for (const char *lang : {"en", "ar"}) {
        // The guard lives for one pass of the loop. The view is told to read the setting again,
        // and the events are processed so that the new layout is in place before anything is
        // measured.
        SettingGuard language(QStringLiteral("vtl.lang"), QString::fromLatin1(lang));
        view->refreshLanguage();
        QCoreApplication::processEvents();
        // Makes sure the comparison happens while the indicator is showing, when it could have
        // taken width from the rows but not from the header.
        ASSERT_TRUE(table()->scrollIndicator()->isVisible()) << lang;
        for (const auto &c : columns) {
            EXPECT_EQ(rowCell(c.column), titleCell(c.key)) << lang << " " << c.key;
            if (c.width) {
                EXPECT_EQ(cell(c.key)->width(), c.width) << c.key;
            }
        }
        // Name leads: left in English, right in Arabic.
        const bool rtl = QLatin1String(lang) == QLatin1String("ar");
        EXPECT_EQ(rowCell(ResultsModel::NameColumn).first > rowCell(ResultsModel::SizeColumn).first, rtl) << lang;
    }
}

// ---- What the rows show ----------------------------------------------------------------------------

TEST(ResultsModelCells, SizeTimeIconAndStyleOfEachColumn)
{
    // The model keeps working on this store, so it lives in an inner block and is gone before the
    // store is destroyed.
    IndexStore *store = IndexStoreTesting::make();
    {
        // A folder with a name that looks like a file with an extension, and with a size that must
        // not be displayed.
        SearchHit folder = hit(1, QStringLiteral("Reports.v2"), QStringLiteral("/x/Reports.v2"), true);
        folder.size = 4096;
        SearchHit file = hit(2, QStringLiteral("scan.PDF"));
        // 1536 / 1024 = 1.5, shown as "1.5 KB".
        file.size = 1536;
        // Built in local time and stored as UTC. Converting back for display gives 14:07 in
        // whatever time zone the test runs.
        file.mtime = QDateTime(QDate(2024, 3, 5), QTime(14, 7), Qt::LocalTime).toUTC();
        IndexStoreTesting::setHits(*store, {folder, file});

        ResultsModel model(*store);
        const auto text = [&](int row, int column) { return model.data(model.index(row, column), Qt::DisplayRole); };
        ASSERT_EQ(model.columnCount(), 4);
        EXPECT_EQ(text(0, ResultsModel::NameColumn), QStringLiteral("Reports.v2"));
        EXPECT_EQ(text(0, ResultsModel::PathColumn), QStringLiteral("/x/Reports.v2"));
        // The dash appears although the folder has a size of 4096.
        EXPECT_EQ(text(0, ResultsModel::SizeColumn), QStringLiteral("—"));
        EXPECT_EQ(text(1, ResultsModel::SizeColumn), QStringLiteral("1.5 KB"));
        EXPECT_EQ(text(1, ResultsModel::MtimeColumn), QStringLiteral("24/03/05 14:07"));
        EXPECT_EQ(text(0, ResultsModel::MtimeColumn), QString()) << "an unknown time shows nothing";

        // The folder gets the folder icon, whatever its name looks like.
        EXPECT_EQ(IconCache::key(*model.hitAt(0)), QStringLiteral("/dir"));
        EXPECT_FALSE(model.data(model.index(0, 0), Qt::DecorationRole).value<QIcon>().isNull());

        // Reads from row 1, the file; the parameters are the column and then the role.
        const auto role = [&](int column, int r) { return model.data(model.index(1, column), r); };
        EXPECT_EQ(role(ResultsModel::NameColumn, Qt::FontRole).value<QFont>(), Theme::monoBold());
        EXPECT_EQ(role(ResultsModel::PathColumn, Qt::FontRole).value<QFont>(), Theme::mono());
        EXPECT_EQ(role(ResultsModel::NameColumn, Qt::ForegroundRole).value<QColor>(), Theme::text);
        EXPECT_EQ(role(ResultsModel::PathColumn, Qt::ForegroundRole).value<QColor>(), Theme::textDim);
        EXPECT_EQ(role(ResultsModel::SizeColumn, Qt::ForegroundRole).value<QColor>(), Theme::textDim);
        EXPECT_EQ(role(ResultsModel::MtimeColumn, Qt::ForegroundRole).value<QColor>(),
                  Theme::alpha(Theme::textDim, 0.85));
        // Tested as a bit, because the value may carry a vertical alignment as well.
        for (int column : {int(ResultsModel::SizeColumn), int(ResultsModel::MtimeColumn)})
            EXPECT_TRUE(role(column, Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignTrailing);

        // Selected: the name turns cyan.
        model.setSelectedId(2);
        EXPECT_EQ(role(ResultsModel::NameColumn, Qt::ForegroundRole).value<QColor>(), Theme::cyan);
    }
    IndexStoreTesting::destroy(store);
}

TEST_F(ResultsTest, RowsAre30HighWithStripesSelectionAndTheLeadingBar)
{
    // Six rows give one of each kind: even without a stripe, odd with one, and an odd one that is
    // selected.
    setHits(hitsWithIds({1, 2, 3, 4, 5, 6}));
    view->setSelected(6); // row 5, odd
    show();
    ResultsTable *t = table();
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(t->rowViewportPosition(row), row * ResultsLayout::rowHeight) << row;

    // The image is read at widget coordinates, which match its pixels at a device pixel ratio of
    // 1.
    const QImage image = t->viewport()->grab().toImage();
    // A point of background only: near the top of the row, in the Path
    // column past the end of the short paths.
    const auto background = [&](int row) {
        return image.pixelColor(t->viewport()->width() - 320, t->rowViewportPosition(row) + 2);
    };
    // Ordinary blending of a translucent colour over an opaque one, per channel: 100 at 0.35 over
    // 20 gives 35 + 13 = 48.
    const auto over = [](const QColor &top, qreal alpha, const QColor &under) {
        return QColor(qRound(top.red() * alpha + under.red() * (1 - alpha)),
                      qRound(top.green() * alpha + under.green() * (1 - alpha)),
                      qRound(top.blue() * alpha + under.blue() * (1 - alpha)));
    };
    // One step of tolerance per channel, since the painter may round differently from the formula
    // above.
    const auto near = [](const QColor &a, const QColor &b) {
        return std::abs(a.red() - b.red()) <= 1 && std::abs(a.green() - b.green()) <= 1
            && std::abs(a.blue() - b.blue()) <= 1;
    };
    const QColor stripe = over(Theme::panel, 0.35, Theme::bg);
    EXPECT_TRUE(near(background(2), Theme::bg)) << background(2).name().toStdString() << " (third row: no stripe)";
    EXPECT_TRUE(near(background(3), stripe)) << background(3).name().toStdString() << " (fourth row: the stripe)";
    // Row 5 is odd and would be striped if it were not selected, so this shows which of the two
    // backgrounds wins.
    EXPECT_TRUE(near(background(5), Theme::sel)) << background(5).name().toStdString() << " (selected, not striped)";

    // The bar: the two leading columns of the selected row are cyan, the
    // same columns of the other rows are not.
    const int y = t->rowViewportPosition(5) + ResultsLayout::rowHeight / 2;
    // The leading edge is at x = 0 in a left-to-right layout, which this check takes for granted.
    for (int x : {0, 1})
        EXPECT_TRUE(near(image.pixelColor(x, y), Theme::cyan)) << x;
    EXPECT_FALSE(near(image.pixelColor(0, t->rowViewportPosition(2) + 15), Theme::cyan));

    // The space below the last row is reachable by scrolling: 8 points.
    QList<SearchHit> many;
    for (quint32 i = 0; i < 50; ++i)
        many.append(hit(i + 1, QStringLiteral("n%1").arg(i)));
    setHits(many);
    QCoreApplication::processEvents();
    // The scroll range is the height of the content less that of the viewport. With rows 30 high
    // and a space of 8, fifty rows need 1508, so a viewport of 400 would give 1108.
    EXPECT_EQ(t->verticalScrollBar()->maximum(),
              50 * ResultsLayout::rowHeight + ResultsLayout::bottomSpace - t->viewport()->height());
}

// ---- Clicks and the context menu ----------------------------------------------------------------------

TEST_F(ResultsTest, ClickSelectsDoubleClickSelectsAndOpens)
{
    // Installed before the first click, so an item opened by mistake is recorded and not handed to
    // the desktop.
    OpenedUrls opened;
    const QList<SearchHit> hits = hitsWithIds({1, 2, 3});
    setHits(hits);
    show();

    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, rowCentre(1));
    EXPECT_EQ(view->selected(), 2u);
    EXPECT_TRUE(opened.urls.isEmpty());

    // A double click as the window system delivers it: press, release,
    // then the second press as a double click, and its release.
    QWidget *viewport = table()->viewport();
    const QPoint at = rowCentre(2);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                              QEvent::MouseButtonRelease}) {
        // The button state describes the situation after the event: the button is still down for a
        // press and a double click, and already up for a release.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, viewport->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &event);
    }
    EXPECT_EQ(view->selected(), 3u);
    // Exactly one: the two presses of the double click must not each open the file.
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(opened.urls[0], QUrl::fromLocalFile(hits[2].path));

    // Below the last row nothing is hit.
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, QPoint(200, 5 * ResultsLayout::rowHeight));
    EXPECT_EQ(view->selected(), 3u);
}

TEST_F(ResultsTest, ContextMenuActsOnItsOwnRowAndLeavesTheSelection)
{
    const QList<SearchHit> hits = hitsWithIds({1, 2, 3});
    setHits(hits);
    view->setSelected(1);
    show();

    // Row 0 is selected and the menu is opened on row 2, so an action that used the selection
    // would copy the wrong path.
    QContextMenuEvent event(QContextMenuEvent::Mouse, rowCentre(2), table()->viewport()->mapToGlobal(rowCentre(2)));
    QCoreApplication::sendEvent(table()->viewport(), &event);
    auto *menu = table()->findChild<QMenu *>(QStringLiteral("rowMenu"));
    ASSERT_NE(menu, nullptr);
    // The event has returned and the menu is still open, so it is shown without blocking; the test
    // could not go on otherwise.
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(view->selected(), 1u) << "opening the menu selects nothing";

    // Open, Reveal in Finder, Copy path, a separator, Move to Trash.
    const QList<QAction *> items = menu->actions();
    ASSERT_EQ(items.size(), 5);
    // The null entry stands for the separator.
    const char *keys[] = {"open", "reveal", "copy_path", nullptr, "trash"};
    for (int i = 0; i < 5; ++i) {
        if (keys[i]) {
            EXPECT_EQ(items[i]->text(), L10n::t(QLatin1String(keys[i]))) << i;
        } else {
            EXPECT_TRUE(items[i]->isSeparator());
        }
    }

    // A known text, so that a path left by an earlier test cannot pass for the result.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // trigger() runs the action without closing the menu, hence the explicit close.
    menu->findChild<QAction *>(QStringLiteral("rowCopyPath"))->trigger();
    menu->close();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), hits[2].path);
    EXPECT_EQ(view->selected(), 1u);
}

TEST_F(ResultsTest, RevealWithoutAFileManagerOpensTheFolder)
{
    // The tests run without a session bus (main.cpp): no file manager
    // answers, so the folder holding the item is opened.
    OpenedUrls opened;
    const QString folder = widgettest::fixtureTree() + QStringLiteral("/Documents");
    // There is no wait after this call, so the fallback has to open the folder before the call
    // returns.
    performRowAction(RowAction::reveal, hit(1, QStringLiteral("notes.md"), folder + QStringLiteral("/notes.md")));
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(opened.urls[0], QUrl::fromLocalFile(folder));

    // A folder that is gone opens nothing.
    opened.urls.clear();
    performRowAction(RowAction::reveal, hit(2, QStringLiteral("x"), QStringLiteral("/no/such/folder/x")));
    EXPECT_TRUE(opened.urls.isEmpty());
}

namespace {

// A file manager on a private bus: answers ShowItems and records the call.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList uris;
    QString startupId;

public slots:
    // The bus finds the method by this name and these arguments, a list of strings and a string.
    // Renaming the slot or changing its types would keep the call from arriving. The values are
    // stored before the signal, so a waiting test can read them.
    void ShowItems(const QStringList &items, const QString &startup)
    {
        uris = items;
        startupId = startup;
        emit shown();
    }

signals:
    void shown();
};

// A session bus of the test's own, without any activatable services.
class PrivateBus {
public:
    // Every failure leaves address empty, and that is how a test learns that it has no bus to use.
    PrivateBus()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty() || !dir.isValid())
            return;
        QFile config(dir.filePath(QStringLiteral("bus.conf")));
        if (!config.open(QIODevice::WriteOnly))
            return;
        // The socket is created inside the temporary folder, and any client may own a name and
        // send to any other. No service directory is listed, so the bus cannot start a real file
        // manager by itself.
        config.write("<busconfig><type>session</type><listen>unix:tmpdir=" + QFile::encodeName(dir.path())
                     + "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                       "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                       "<allow own=\"*\"/></policy></busconfig>");
        // Closed before the daemon starts, so that it reads a complete file.
        config.close();
        // Without forking the daemon stays the child that process controls, so the destructor can
        // end it.
        process.start(daemon, {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                               QStringLiteral("--print-address")});
        // The address is printed once the bus listens.
        if (process.waitForReadyRead(10000))
            address = QString::fromUtf8(process.readLine()).trimmed();
    }
    // The connections are kept by Qt in a list for the whole process. They are taken out of it
    // before the daemon ends, so no connection is left open to a bus that has gone.
    ~PrivateBus()
    {
        for (const QString &name : names)
            QDBusConnection::disconnectFromBus(name);
        process.terminate();
        process.waitForFinished(5000);
    }
    // The name has to be new within the process, since Qt returns the existing connection for a
    // name it already knows. It is noted for the destructor.
    QDBusConnection connect(const QString &name)
    {
        names << name;
        return QDBusConnection::connectToBus(address, name);
    }

    // Declared before process and therefore destroyed after it: the folder with the socket and the
    // configuration outlives the daemon.
    QTemporaryDir dir;
    QProcess process;
    QString address;
    QStringList names;
};

} // namespace

TEST(FileActions, RevealAsksTheFileManagerOnTheBusToShowTheItem)
{
    PrivateBus bus;
    if (bus.address.isEmpty())
        GTEST_SKIP() << "no dbus-daemon";
    OpenedUrls opened;
    const QString path = widgettest::fixtureTree() + QStringLiteral("/Documents/notes.md");

    // Nobody owns the file manager's name: the folder opens instead.
    QDBusConnection client = bus.connect(QStringLiteral("vtl-client"));
    ASSERT_TRUE(client.isConnected());
    // wait() needs a signal that arrives after it has begun, so this relies on reveal() finding
    // out about the missing name asynchronously.
    QSignalSpy folderOpened(&opened, &OpenedUrls::urlOpened);
    FileActions::reveal(path, client);
    ASSERT_TRUE(folderOpened.wait(10000));
    EXPECT_EQ(opened.urls[0], QUrl::fromLocalFile(widgettest::fixtureTree() + QStringLiteral("/Documents")));

    // With a file manager: it is asked to show the item, nothing is opened.
    opened.urls.clear();
    FakeFileManager fileManager;
    // A second connection, so the request really crosses the bus between two clients.
    QDBusConnection service = bus.connect(QStringLiteral("vtl-file-manager"));
    // The object is registered before the name is claimed. Once the name is owned a call may
    // arrive, and it must find the object there.
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    QSignalSpy shown(&fileManager, &FakeFileManager::shown);
    FileActions::reveal(path, client);
    ASSERT_TRUE(shown.wait(10000));
    // The file manager receives a file URL, not the plain path.
    EXPECT_EQ(fileManager.uris, QStringList{QUrl::fromLocalFile(path).toString()});
    EXPECT_EQ(fileManager.startupId, QString());
    EXPECT_TRUE(opened.urls.isEmpty());
}

TEST(FileActions, ParentFolderOfAPath)
{
    // A slash at the end does not count as a level: "/a/b/" names b, whose parent is "/a". The
    // root is its own parent.
    const struct {
        const char *path;
        const char *parent;
    } cases[] = {
        {"/a/b/c.txt", "/a/b"}, {"/a/b/", "/a"}, {"/top", "/"}, {"/", "/"}, {"/a b/ü.md", "/a b"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FileActions::parentFolder(QString::fromUtf8(c.path)), QString::fromUtf8(c.parent)) << c.path;
}

TEST(FileActions, CopyPathPutsThePlainPathOnTheClipboard)
{
    // The space and the literal "%20" would both change if the path went through URL encoding.
    const QString path = QStringLiteral("/tmp/with space/naïve %20.txt");
    FileActions::copyPath(path);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), path) << "the path itself, not a URL";
}

TEST(FileActions, MoveToTrashMovesARealFileIntoTheUsersTrash)
{
    // Created under the home folder so that it shares a file system with the user's trash. Files
    // on another file system may go to a trash of their own, and the paths checked below would not
    // exist.
    QTemporaryDir dir(QDir::homePath() + QStringLiteral("/trash-test-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("old report.txt"));
    {
        // The inner block closes the file, so its content is written before it is moved.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("gone soon");
    }

    // The object serves twice: as the context of the call and as the carrier of the result.
    // Setting its name emits a signal the spy can wait for, and the name itself tells success from
    // failure.
    QObject context;
    QSignalSpy done(&context, &QObject::objectNameChanged);
    FileActions::moveToTrash(path, &context, [&context](bool ok) {
        context.setObjectName(ok ? QStringLiteral("ok") : QStringLiteral("failed"));
    });
    ASSERT_TRUE(done.wait(10000));
    EXPECT_EQ(context.objectName(), QStringLiteral("ok"));
    EXPECT_FALSE(QFile::exists(path));
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
    // The trash keeps the file and its description under the same name. The name is unchanged as
    // long as no item called that is in the trash already.
    EXPECT_TRUE(QFile::exists(trash + QStringLiteral("/files/old report.txt")));
    EXPECT_TRUE(QFile::exists(trash + QStringLiteral("/info/old report.txt.trashinfo")));
}

TEST_F(ResultsTest, MoveToTrashFromTheMenuTrashesTheFileAndKeepsTheRow)
{
    QTemporaryDir dir(QDir::homePath() + QStringLiteral("/trash-menu-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("draft.md"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    setHits({hit(1, QStringLiteral("draft.md"), path), hit(2, QStringLiteral("other.md"))});
    show();

    // The menu action reports nothing back to the test, so the folder is watched instead. The
    // watcher exists before the action runs, so the removal is not missed.
    QFileSystemWatcher watcher({dir.path()});
    QSignalSpy changed(&watcher, &QFileSystemWatcher::directoryChanged);
    QMenu *menu = table()->contextMenu(store->hits()[0]);
    menu->findChild<QAction *>(QStringLiteral("rowTrash"))->trigger();
    menu->close();
    // Asked without a question, and the window goes on at once.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    ASSERT_TRUE(changed.wait(10000));
    EXPECT_FALSE(QFile::exists(path));
    // The row stays until the next search.
    EXPECT_EQ(table()->model()->rowCount(), 2);
}

#include "test_results.moc"

TEST(FileActionsOpen, AnOpenerThatFailsOrIsMissingIsReported)
{
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    // Changing PATH affects the whole process, so the old value is kept for the following case and
    // the later tests.
    const QByteArray oldPath = qgetenv("PATH");
    const struct {
        const char *what;
        const char *script; // the xdg-open on PATH; none when null
    } cases[] = {
        {"nothing opens the file", "#!/bin/sh\nexit 4\n"},
        {"no xdg-open at all", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString opener = bin.path() + QStringLiteral("/xdg-open");
        // Removes the script of the case before; otherwise the second case would still find an
        // opener.
        QFile::remove(opener);
        if (c.script) {
            QFile f(opener);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.script);
            // Closed before it is run, so that the script is complete and no longer open for
            // writing. It then still needs the permission to execute.
            f.close();
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // PATH is replaced, not extended, so an xdg-open installed on the system cannot be found.
        // The script names its shell by an absolute path and works without PATH.
        qputenv("PATH", QFile::encodeName(bin.path()));
        int failed = 0;
        QObject context;
        FileActions::open(QStringLiteral("/tmp/some file.xyz"), &context, [&failed] { ++failed; });
        // Restored right after the call, before the result is known. open() therefore has to look
        // up the program before it returns.
        qputenv("PATH", oldPath);
        // The failure is reported through the event loop or at once; both satisfy the wait.
        EXPECT_TRUE(QTest::qWaitFor([&failed] { return failed == 1; }, 10000));
    }
}
