// The search window's content: when it searches, what it shows of the
// published state, the start-up steps and the language rebuild.

#include "ui/ContentView.h"
#include "ui/Chip.h"
#include "ui/Controls.h"
#include "ui/FitText.h"
#include "ui/FormatPicker.h"
#include "l10n/L10n.h"
#include "ui/PermissionView.h"
#include "ui/ResultsModel.h"
#include "ui/SettingsView.h"
#include "ui/Theme.h"
#include "ContentViewFixture.h"
#include "support.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using widgettest::EnvGuard;
using widgettest::SettingGuard;
using widgettest::hit;

namespace {

// Whether the spied signal has come, or comes within a generous bound.
bool arrived(QSignalSpy &spy)
{
    // wait() only notices signals that come after it is called, so a signal already recorded has
    // to be checked for first; otherwise the full 5 seconds would pass and the answer would be
    // false.
    return !spy.isEmpty() || spy.wait(5000);
}

// A content view over a private index service, recording the search
// requests it makes.
class ContentViewTest : public widgettest::ContentViewFixture {};

} // namespace

// ---- When searches are issued ----------------------------------------------------------------

TEST_F(ContentViewTest, EachFieldChangeSearchesWithItsDebounce)
{
    // The edits pile up on one view, so the later cases compare against a request that is no
    // longer the default: by "mode" the text is "inv" and the extension set holds "pdf". Only the
    // text waits 18 ms, because it changes with each key; the other fields change by a single
    // choice and search at once.
    const struct {
        const char *what;
        std::function<void(ContentView &)> edit;
        int debounceMs;
    } cases[] = {
        {"text", [](ContentView &v) { v.setText(QStringLiteral("inv")); }, 18},
        {"kind", [](ContentView &v) { v.setKind(KindFilter::files); }, 0},
        {"sort", [](ContentView &v) { v.setSort(SortColumn::size); }, 0},
        {"ascending", [](ContentView &v) { v.setAscending(false); }, 0},
        {"extFilter", [](ContentView &v) { v.setExtFilter({QStringLiteral("pdf")}); }, 0},
        {"sinceDays", [](ContentView &v) { v.setSinceDays(7); }, 0},
        {"mode", [](ContentView &v) { v.setMode(MatchMode::fuzzy); }, 0},
    };
    for (const auto &c : cases) {
        // Drops the requests of the case before, so that index 0 is the one this edit made.
        requests.clear();
        c.edit(*view);
        ASSERT_EQ(requests.size(), 1u) << c.what;
        EXPECT_EQ(requests[0].debounceMs, c.debounceMs) << c.what;
        // The whole request goes with every change.
        EXPECT_EQ(requests[0].options.text, view->options().text) << c.what;
        EXPECT_EQ(requests[0].options.extFilter, view->options().extFilter) << c.what;
        EXPECT_EQ(requests[0].options.mode, view->options().mode) << c.what;

        // The same value again changes nothing and searches nothing.
        c.edit(*view);
        // Still the one request from the first edit: a setter given the value it already holds
        // must not emit.
        EXPECT_EQ(requests.size(), 1u) << c.what;
    }
}

// The defaults are checked before appear(), which runs the start-up steps, and the request list
// after it. A search at start would mean that building the view or filling its fields counts as a
// change.
TEST_F(ContentViewTest, StartsWithTheDefaultRequestAndSearchesNothing)
{
    const SearchOptions &o = view->options();
    EXPECT_TRUE(o.text.isEmpty());
    EXPECT_EQ(o.mode, MatchMode::substring);
    EXPECT_EQ(o.kind, KindFilter::all);
    EXPECT_EQ(o.sort, SortColumn::relevance);
    EXPECT_TRUE(o.ascending);
    EXPECT_EQ(o.limit, 600);
    appear();
    EXPECT_TRUE(requests.empty());
}

TEST_F(ContentViewTest, TypingSearchesAfter18Milliseconds)
{
    appear();
    // keyClicks() sends one key at a time, so "ab" makes two requests, for "a" and for "ab".
    QTest::keyClicks(find<QLineEdit>("searchField"), QStringLiteral("ab"));
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].options.text, QStringLiteral("ab"));
    EXPECT_EQ(requests[1].debounceMs, 18);
    // Deleting both characters: the last request has an empty text.
    QTest::keyClick(find<QLineEdit>("searchField"), Qt::Key_Backspace);
    // The two deletions add requests for "a" and for the empty text, which makes four in all.
    // Emptying the box is therefore a search request like any other.
    QTest::keyClick(find<QLineEdit>("searchField"), Qt::Key_Backspace);
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_TRUE(requests.back().options.text.isEmpty());
}

TEST_F(ContentViewTest, ModeChipsSearchAtOnceAndTheActiveChipSearchesNothing)
{
    appear();
    // Substring is the default mode, so its chip is on already and the click leaves the request as
    // it was.
    QTest::mouseClick(find<QAbstractButton>("modeChip_substring"), Qt::LeftButton);
    EXPECT_TRUE(requests.empty());

    QTest::mouseClick(find<QAbstractButton>("modeChip_wildcard"), Qt::LeftButton);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].options.mode, MatchMode::wildcard);
    EXPECT_EQ(requests[0].debounceMs, 0);
    EXPECT_TRUE(find<Chip>("modeChip_wildcard")->isOn());
    EXPECT_FALSE(find<Chip>("modeChip_substring")->isOn());

    // The wildcard chip is on by now; a second click neither searches again nor counts as
    // switching it off.
    QTest::mouseClick(find<QAbstractButton>("modeChip_wildcard"), Qt::LeftButton);
    EXPECT_EQ(requests.size(), 1u);
}

TEST_F(ContentViewTest, ClearButtonShowsOnlyWithTextAndKeepsTheFocus)
{
    appear();
    EXPECT_FALSE(shown("clearButton"));
    auto *field = find<QLineEdit>("searchField");
    view->activateWindow();
    field->setFocus();
    // Three spaces show that the button goes by the text as typed, not by a trimmed copy.
    view->setText(QStringLiteral("   "));
    EXPECT_TRUE(shown("clearButton")); // spaces are text too

    // setText() made a request of its own; without this the count below would be two.
    requests.clear();
    QTest::mouseClick(find<QAbstractButton>("clearButton"), Qt::LeftButton);
    EXPECT_TRUE(view->options().text.isEmpty());
    EXPECT_TRUE(field->text().isEmpty());
    ASSERT_EQ(requests.size(), 1u);
    // Clearing goes the same way as typing, with the delay of a text change and not the 0 ms of a
    // chip.
    EXPECT_EQ(requests[0].debounceMs, 18);
    EXPECT_FALSE(shown("clearButton"));
    // A button with this policy cannot take the focus when clicked, so the caret stays in the
    // search field and the user can type on.
    EXPECT_EQ(find<QAbstractButton>("clearButton")->focusPolicy(), Qt::NoFocus);
}

// ---- What it shows ------------------------------------------------------------------------------

TEST_F(ContentViewTest, EmptyStateFollowsTheTextAsTyped)
{
    // The store holds no hits throughout, so the text alone decides between the invitation and "No
    // matches". Spaces count as a query here too. The last case repeats the first to show that the
    // invitation, its tip and its symbol come back once the text is gone.
    const struct {
        const char *text;
        const char *message;
        bool tip;
        const char *symbol;
    } cases[] = {
        {"", "Start typing to search", true, "bolt.horizontal.circle"},
        {"   ", "No matches", false, "magnifyingglass"},
        {"invoice", "No matches", false, "magnifyingglass"},
        {"", "Start typing to search", true, "bolt.horizontal.circle"},
    };
    for (const auto &c : cases) {
        view->setText(QString::fromUtf8(c.text));
        EXPECT_TRUE(shown("emptyState")) << c.text;
        EXPECT_EQ(labelText("emptyText").toStdString(), c.message) << '"' << c.text << '"';
        EXPECT_EQ(shown("emptyTip"), c.tip) << '"' << c.text << '"';
        EXPECT_EQ(find<SymbolView>("emptySymbol")->symbol().toStdString(), c.symbol) << '"' << c.text << '"';
    }
    EXPECT_EQ(labelText("emptyTip"), QStringLiteral("Supports substring / wildcard * ? / fuzzy initials / space = AND"));
}

TEST_F(ContentViewTest, HitsReplaceTheEmptyStateWithTheList)
{
    // Hits are put straight into the store, so the test covers only the way from published state
    // to list, without a search.
    IndexStoreTesting::setHits(*store, {hit(7, QStringLiteral("a.pdf")), hit(9, QStringLiteral("Docs"), {}, true)});
    EXPECT_FALSE(shown("emptyState"));
    // The same pointer is read again after the hits are emptied, so the view has to refill this
    // model and not put another in its place.
    QAbstractItemModel *model = find<QTableView>("resultsList")->model();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->index(0, ResultsModel::NameColumn).data().toString(), QStringLiteral("a.pdf"));
    EXPECT_EQ(model->index(0, ResultsModel::PathColumn).data().toString(), QStringLiteral("/fixture/a.pdf"));
    // The id travels under a role of its own, so a row can be traced to its hit without reading
    // the displayed text.
    EXPECT_EQ(model->index(1, ResultsModel::NameColumn).data(ResultsModel::HitIdRole).toUInt(), 9u);

    // An empty list must do both: bring back the empty state and take the old rows out of the
    // model.
    IndexStoreTesting::setHits(*store, {});
    EXPECT_TRUE(shown("emptyState"));
    EXPECT_EQ(model->rowCount(), 0);
}

TEST_F(ContentViewTest, StatusBarAndPillsShowCountsAndLatency)
{
    // Before the first index and the first search.
    EXPECT_EQ(labelText("countsText"), QStringLiteral("0 / 0"));
    EXPECT_EQ(labelText("latencyText"), QStringLiteral("0.00 ms"));
    EXPECT_EQ(labelText("stateText"), QStringLiteral("Ready"));
    EXPECT_EQ(find<StatusDot>("statusDot")->color(), Theme::lime);

    // The values are chosen to show the formatting. The total has no thousands separators, 1536
    // bytes are 1536 / 1024 = 1.5 KB, and 3.14159 is cut to two decimals. Before the slash stands
    // the number of hits, here 3, and after it the total.
    IndexStoreTesting::setTotalCount(*store, 1234567);
    IndexStoreTesting::setIndexBytes(*store, 1536);
    IndexStoreTesting::setLastSearchMS(*store, 3.14159);
    IndexStoreTesting::setHits(*store, {hit(1, QStringLiteral("a")), hit(2, QStringLiteral("b")), hit(3, QStringLiteral("c"))});
    EXPECT_EQ(labelText("countsText"), QStringLiteral("3 / 1234567"));
    EXPECT_EQ(labelText("latencyText"), QStringLiteral("3.14 ms"));
    EXPECT_EQ(find<StatPill>("indexPill")->value(), QStringLiteral("1234567"));
    EXPECT_EQ(find<StatPill>("memoryPill")->value(), QStringLiteral("1.5 KB"));
    EXPECT_EQ(find<StatPill>("latencyPill")->value(), QStringLiteral("3.14 ms"));

    // Only the indexing flag changes here, and both the word and the colour of the dot must follow
    // it.
    IndexStoreTesting::setIsIndexing(*store, true);
    EXPECT_EQ(labelText("stateText"), QStringLiteral("Indexing"));
    EXPECT_EQ(find<StatusDot>("statusDot")->color(), Theme::amber);
}

// Counts the paints each named widget receives.
class PaintCounter : public QObject {
public:
    // Watches the widgets below root that exist at this moment; root itself and widgets made later
    // are not counted. Build it after the view is complete.
    explicit PaintCounter(QWidget *root)
    {
        // The search goes through all levels, not just direct children. Filters need no removal by
        // hand: Qt drops them when this object is destroyed.
        for (QWidget *w : root->findChildren<QWidget *>())
            w->installEventFilter(this);
    }
    // A name that was never painted gives 0, so a misspelt name looks the same as an untouched
    // widget.
    int of(const QString &name) const { return counts_.value(name); }
    void reset() { counts_.clear(); }
    // Delivers pending events until a pass paints nothing more.
    void settle()
    {
        // The limit keeps a widget that repaints without end from hanging the test. If it is
        // reached, the counts of the last pass are still there.
        for (int pass = 0; pass < 100; ++pass) {
            // Emptied at the start of each pass, so the check at the end speaks of that pass
            // alone. On the early return the counts are therefore zero, ready for the next change.
            reset();
            // Posted events carry the pending layout and repaint requests; processEvents() then
            // handles the rest, such as timers and window system events. One pass can cause more
            // work, hence the loop.
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            if (counts_.isEmpty())
                return;
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Counted by object name, so widgets that share a name, or have none, share one count.
        if (event->type() == QEvent::Paint)
            ++counts_[watched->objectName()];
        // False lets the event go on to the widget, which still paints as usual.
        return false;
    }

private:
    // Paints since the last reset(), by object name.
    QHash<QString, int> counts_;
};

TEST_F(ContentViewTest, ARequestFieldRedrawsOnlyThePartsThatShowIt)
{
    // Widgets that are not on screen get no paint events, so the view has to be shown before
    // anything is counted.
    appear();
    // The request alone: no search runs, so no results arrive at a moment
    // of their own to redraw the status bar or the header in the middle of
    // a case.
    QObject::disconnect(view.get(), &ContentView::searchRequested, store, &IndexStore::scheduleSearch);
    // Each case names one part that must be redrawn and the parts that must stay as they are. A
    // part left out of both lists may do either.
    const struct {
        const char *what;
        std::function<void(ContentView &)> change;
        QString redrawn;
        QStringList untouched;
    } cases[] = {
        {"a letter typed", [](ContentView &v) { v.setText(QStringLiteral("a")); }, QStringLiteral("searchField"),
         {QStringLiteral("filterBar"), QStringLiteral("columnHeader"), QStringLiteral("statusBar"),
          QStringLiteral("header")}},
        {"the kind", [](ContentView &v) { v.setKind(KindFilter::files); }, QStringLiteral("filterBar"),
         {QStringLiteral("searchField"), QStringLiteral("columnHeader"), QStringLiteral("statusBar")}},
        {"the sort", [](ContentView &v) { v.setSort(SortColumn::name); }, QStringLiteral("columnHeader"),
         {QStringLiteral("searchField"), QStringLiteral("filterBar"), QStringLiteral("statusBar")}},
    };
    PaintCounter paints(view.get());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Finishes the drawing left from start-up or from the case before; otherwise those paints
        // would be charged to this change.
        paints.settle();
        c.change(*view);
        // A widget update is only posted, not drawn at once, so the test waits for the expected
        // paint and goes on as soon as it has come.
        ASSERT_TRUE(QTest::qWaitFor([&] { return paints.of(c.redrawn) > 0; }, 5000));
        // One more round gives a late paint of another part the chance to arrive before the zero
        // counts are checked.
        QCoreApplication::processEvents();
        for (const QString &name : c.untouched)
            EXPECT_EQ(paints.of(name), 0) << name.toStdString();
    }
}

TEST_F(ContentViewTest, WarningBarsFollowTheFlagsPermissionBarFirst)
{
    appear();
    EXPECT_FALSE(shown("permissionBar"));
    EXPECT_FALSE(shown("suspectBar"));

    // Both flags are raised together because the order of the bars only shows when both are
    // visible.
    IndexStoreTesting::setWaitingPermission(*store, true);
    IndexStoreTesting::setPermissionSuspect(*store, true);
    ASSERT_TRUE(shown("permissionBar"));
    ASSERT_TRUE(shown("suspectBar"));
    QTest::qWait(0); // let the layout place them
    QWidget *permission = find<QWidget>("permissionBar");
    QWidget *suspect = find<QWidget>("suspectBar");
    // A smaller y is higher up, so the permission bar stands above the other.
    EXPECT_LT(permission->y(), suspect->y());
    // Both bars call their label "barText", so it has to be looked up inside each bar and not in
    // the whole view.
    EXPECT_EQ(permission->findChild<FitText *>(QStringLiteral("barText"))->text(),
              QStringLiteral("Paused — a folder or mounted disk is not answering. Waiting for it."));
    EXPECT_EQ(suspect->findChild<FitText *>(QStringLiteral("barText"))->text(),
              QStringLiteral("Disk access was lost — check which folders this account can read"));

    // Either button asks for the disk-access guide.
    for (QWidget *bar : {permission, suspect}) {
        // Lowered before each click, so the second bar cannot pass on the flag the first one
        // raised.
        view->setShowPermission(false);
        QTest::mouseClick(bar->findChild<QAbstractButton *>(QStringLiteral("openSettings")), Qt::LeftButton);
        EXPECT_TRUE(view->showPermission()) << bar->objectName().toStdString();
    }

    // The flags are independent: lowering one hides its own bar and leaves the other standing.
    IndexStoreTesting::setWaitingPermission(*store, false);
    EXPECT_FALSE(shown("permissionBar"));
    EXPECT_TRUE(shown("suspectBar"));
}

TEST_F(ContentViewTest, IndexingBannerTakesTheTopOfTheResultsAndCoversNoRow)
{
    appear();
    IndexStoreTesting::setHits(*store, {hit(1, QStringLiteral("a")), hit(2, QStringLiteral("b"))});
    QWidget *list = find<QWidget>("resultsList");
    // Taken while there is no banner. The checks below compare with it, and at the end the list
    // must be back at exactly this place.
    const QRect before = list->geometry();

    IndexStoreTesting::setIsIndexing(*store, true);
    IndexStoreTesting::setProgressText(*store, QStringLiteral("Scanned 5000 · Documents"));
    ASSERT_TRUE(shown("indexingBanner"));
    QWidget *banner = find<QWidget>("indexingBanner");
    // With the same parent, the two geometries are in the same coordinates and can be compared
    // directly.
    EXPECT_EQ(banner->parentWidget(), list->parentWidget());
    EXPECT_EQ(banner->geometry().top(), before.top());
    EXPECT_EQ(banner->width(), list->width());
    // The rows start below the banner and end where they ended.
    EXPECT_EQ(list->geometry().top(), banner->geometry().bottom() + 1);
    // The list gives up height at its top and is not pushed down, so its lower edge stays in
    // place.
    EXPECT_EQ(list->geometry().bottom(), before.bottom());
    EXPECT_EQ(labelText("progressText"), QStringLiteral("Scanned 5000 · Documents"));

    IndexStoreTesting::setIsIndexing(*store, false);
    EXPECT_FALSE(shown("indexingBanner"));
    EXPECT_EQ(list->geometry(), before);
}

TEST_F(ContentViewTest, SettingsButtonAsksForTheSettingsSheet)
{
    appear();
    auto *button = find<QAbstractButton>("settingsButton");
    EXPECT_EQ(button->toolTip(), QStringLiteral("Settings"));
    // Attached before the click, to show that the flag is announced exactly once.
    QSignalSpy spy(view.get(), &ContentView::showSettingsChanged);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(view->showSettings());
    EXPECT_EQ(spy.size(), 1);
}

TEST_F(ContentViewTest, SearchBoxHasTheFocusAfterStartUp)
{
    view->activateWindow();
    appear();
    // A widget only has the focus while its window is the active one. This makes the window active
    // within the application, without waiting for the window system.
    QApplication::setActiveWindow(view.get());
    EXPECT_TRUE(find<QLineEdit>("searchField")->hasFocus());
    // The view's own record has to agree with the real focus checked above.
    EXPECT_TRUE(view->searchFocused());
    EXPECT_EQ(find<QLineEdit>("searchField")->placeholderText(), QStringLiteral("Search files…  space = AND"));
}

TEST_F(ContentViewTest, CurrentHitIsTheSelectionWhenListedElseTheFirst)
{
    // Without hits there is no current hit, so callers have to test the optional before they use
    // it.
    EXPECT_FALSE(view->currentHit().has_value());
    IndexStoreTesting::setHits(*store, {hit(1, QStringLiteral("a")), hit(2, QStringLiteral("b"))});
    EXPECT_EQ(view->currentHit()->id, 1u);
    view->setSelected(2);
    EXPECT_EQ(view->currentHit()->id, 2u);
    // A selection left over from earlier results: the top row.
    IndexStoreTesting::setHits(*store, {hit(5, QStringLiteral("e")), hit(6, QStringLiteral("f"))});
    // The stored selection is not cleared when its hit leaves the list. Id 2 is not among 5 and 6,
    // so currentHit() falls back to the first row, id 5, while selected() still gives 2.
    EXPECT_EQ(view->selected(), std::optional<quint32>(2));
    EXPECT_EQ(view->currentHit()->id, 5u);
}

// ---- Language --------------------------------------------------------------------------------------

TEST_F(ContentViewTest, RightToLeftForArabicPersianAndHebrewOnly)
{
    // Hindi and Japanese stand beside English to show that a script other than Latin does not by
    // itself turn the layout round.
    const struct {
        const char *code;
        Qt::LayoutDirection direction;
    } cases[] = {
        {"he", Qt::RightToLeft}, {"ar", Qt::RightToLeft}, {"fa", Qt::RightToLeft},
        {"hi", Qt::LeftToRight}, {"en", Qt::LeftToRight}, {"ja", Qt::LeftToRight},
    };
    for (const auto &c : cases) {
        // Declared inside the loop, so each pass runs under its own language.
        SettingGuard lang(QStringLiteral("vtl.lang"), QVariant(QString::fromUtf8(c.code)));
        view->refreshLanguage();
        EXPECT_EQ(view->layoutDirection(), c.direction) << c.code;
        // The field is looked up after the refresh and not kept from before, so the check holds
        // whether the rebuild keeps the widget or makes a new one.
        EXPECT_EQ(find<QLineEdit>("searchField")->layoutDirection(), c.direction) << c.code;
        // Every text is looked up again.
        EXPECT_EQ(find<QLineEdit>("searchField")->placeholderText(), L10n::t(QStringLiteral("search_ph"))) << c.code;
    }
}

TEST_F(ContentViewTest, LanguageRebuildKeepsTheRequestAndTheSelection)
{
    appear();
    view->setText(QStringLiteral("report"));
    view->setMode(MatchMode::fuzzy);
    view->setExtFilter({QStringLiteral("pdf")});
    // No hit with id 42 is listed. The selection is kept as a plain id and has to survive the
    // rebuild without a row to match it.
    view->setSelected(42);
    // The setters above made requests of their own; from here on the list must stay empty until
    // the end.
    requests.clear();
    const int tick = view->langTick();

    SettingGuard lang(QStringLiteral("vtl.lang"), QVariant(QStringLiteral("ar")));
    view->refreshLanguage();
    // The counter goes up by one for each refresh, so a single call must not rebuild twice.
    EXPECT_EQ(view->langTick(), tick + 1);
    EXPECT_EQ(view->options().text, QStringLiteral("report"));
    EXPECT_EQ(view->options().mode, MatchMode::fuzzy);
    EXPECT_EQ(view->options().extFilter, QSet<QString>{QStringLiteral("pdf")});
    EXPECT_EQ(view->selected(), std::optional<quint32>(42));
    EXPECT_EQ(find<QLineEdit>("searchField")->text(), QStringLiteral("report"));
    EXPECT_TRUE(find<Chip>("modeChip_fuzzy")->isOn());
    // Rebuilding is not a change of the request.
    EXPECT_TRUE(requests.empty());
}

// ---- Start-up demonstrations -----------------------------------------------------------------------

TEST_F(ContentViewTest, DemoQueryFromTheEnvironmentSearchesAtStart)
{
    // Both sources are filled, with different words, to show that the environment goes before the
    // stored setting.
    EnvGuard query("VTL_DEMO_QUERY", QByteArray("invoice"));
    SettingGuard stored(QStringLiteral("vtl.demoQuery"), QVariant(QStringLiteral("ignored")));
    // Made before appear(), so an answer that comes during start-up is recorded too; arrived()
    // then accepts it without waiting.
    QSignalSpy hits(store, &IndexStore::hitsChanged);
    appear();
    EXPECT_EQ(find<QLineEdit>("searchField")->text(), QStringLiteral("invoice"));
    ASSERT_FALSE(requests.empty());
    // The demo query takes the same way as typed text, including its delay.
    EXPECT_EQ(requests.front().debounceMs, 18);
    // The saved index answers: the pdf, the PDF and the png.
    ASSERT_TRUE(arrived(hits));
    EXPECT_EQ(store->hits().size(), 3);
    EXPECT_FALSE(shown("emptyState"));
}

TEST_F(ContentViewTest, DemoQueryFromTheSettingsWhenTheEnvironmentHasNone)
{
    // Takes the variable away, since a value inherited from the calling shell would win over the
    // setting.
    EnvGuard query("VTL_DEMO_QUERY", std::nullopt);
    SettingGuard stored(QStringLiteral("vtl.demoQuery"), QVariant(QStringLiteral("invoice")));
    QSignalSpy hits(store, &IndexStore::hitsChanged);
    appear();
    EXPECT_EQ(view->options().text, QStringLiteral("invoice"));
    ASSERT_TRUE(arrived(hits));
    EXPECT_EQ(store->hits().size(), 3);
}

TEST_F(ContentViewTest, NoDemoQueryLeavesTheBoxEmpty)
{
    EnvGuard query("VTL_DEMO_QUERY", std::nullopt);
    // With both sources absent, start-up has nothing to fill in and the view stays at its
    // invitation.
    SettingGuard stored(QStringLiteral("vtl.demoQuery"), std::nullopt);
    appear();
    EXPECT_TRUE(find<QLineEdit>("searchField")->text().isEmpty());
    EXPECT_EQ(labelText("emptyText"), QStringLiteral("Start typing to search"));
    EXPECT_TRUE(shown("emptyTip"));
}

TEST_F(ContentViewTest, DemoFormatsAreTakenExactlyAsWritten)
{
    // The value is split at commas and empty parts are dropped; nothing is trimmed, lowercased or
    // freed of its dot. So " .md ,x" gives " .md " with its spaces, and "x", while ",," gives an
    // empty set.
    const struct {
        const char *value;
        QSet<QString> expected;
    } cases[] = {
        {"pdf,,png", {QStringLiteral("pdf"), QStringLiteral("png")}},
        {"PDF", {QStringLiteral("PDF")}},
        {" .md ,x", {QStringLiteral(" .md "), QStringLiteral("x")}},
        {",,", {}},
    };
    for (const auto &c : cases) {
        // The start-up steps belong to one view, so each case gets a fresh one. The framework has
        // already called SetUp() for the first, which is why TearDown() comes before it.
        TearDown();
        SetUp();
        EnvGuard formats("VTL_DEMO_FORMAT", QByteArray(c.value));
        appear();
        EXPECT_EQ(view->options().extFilter, c.expected) << c.value;
    }
}

TEST_F(ContentViewTest, DemoFlagsOpenWhatTheyNameAMomentAfterStart)
{
    // Each case checks the flag and the widget together, since a raised flag alone would not show
    // that anything was opened.
    const struct {
        const char *variable;
        QByteArray value; // any value counts, the empty one too
        void (ContentView::*signal)(bool);
        std::function<bool(const ContentView &)> presented;
    } cases[] = {
        {"VTL_DEMO_PANEL", "1", &ContentView::showFormatChanged,
         [](const ContentView &v) { return v.showFormat() && v.formatPicker(); }},
        {"VTL_DEMO_SETTINGS", "", &ContentView::showSettingsChanged,
         [](const ContentView &v) { return v.showSettings() && v.settingsView(); }},
        {"VTL_DEMO_PERM", "yes", &ContentView::showPermissionChanged,
         [](const ContentView &v) { return v.showPermission() && v.permissionView(); }},
    };
    for (const auto &c : cases) {
        TearDown();
        SetUp();
        EnvGuard demo(c.variable, c.value);
        // The spy belongs to the view that SetUp() has just made and has to be attached before
        // appear(), or an early signal would be missed.
        QSignalSpy spy(view.get(), c.signal);
        QElapsedTimer clock;
        // Started before appear(), so the time measured covers the whole delay and can only come
        // out longer.
        clock.start();
        appear();
        // Right after start-up nothing is open yet: the flag is acted on by a later event and not
        // within appear().
        EXPECT_FALSE(c.presented(*view)) << c.variable;
        ASSERT_TRUE(arrived(spy)) << c.variable;
        // The lower limit of 1200 ms proves the pause; arrived() sets the upper one at about 5
        // seconds, which leaves room on a slow machine.
        EXPECT_GE(clock.elapsed(), 1200) << c.variable;
        EXPECT_TRUE(c.presented(*view)) << c.variable;
    }
}
