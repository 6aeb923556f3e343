// The language picker layer and the globe menu: what the search finds, the
// tiles, the first choice and the guide that follows it once, and the
// switch of the whole window.

#include "ui/ContentView.h"
#include "ui/FilterBar.h"
#include "l10n/L10n.h"
#include "ui/LanguageMenu.h"
#include "ui/LanguagePickerView.h"
#include "ui/PermissionView.h"
#include "ContentViewFixture.h"
#include "support.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using widgettest::SettingGuard;

namespace {

// A new object is returned on each call. QSettings objects for the same organization and
// application share their data within one process, so values the view has written are seen here at
// once, without a sync.
QSettings settings()
{
    return QSettings(QStringLiteral("Vantrel"), QStringLiteral("Vantrel"));
}

// Keeps the order of the tiles, so a comparison with the result checks their sequence as well as
// their number.
QStringList codesOf(const QList<LanguageTile *> &tiles)
{
    QStringList codes;
    for (const LanguageTile *tile : tiles)
        codes.append(tile->code());
    return codes;
}

} // namespace

TEST(LanguagePicker, FilteredMatchesCodesAndOwnNames)
{
    // A query matches as a substring of the code or of the language's own name, ignoring case.
    // "de" is the code of German and also sits inside "Nederlands", while "deu" fits only
    // "Deutsch". Results come in table order, so "de" stands before "nl". Spaces and tabs at the
    // ends are dropped, and "ÑOL" shows that case folding reaches beyond ASCII.
    const struct {
        const char *query;
        QStringList codes;
    } cases[] = {
        {"deu", {"de"}},
        {"de", {"de", "nl"}},   // Deutsch and Nederlands
        {"german", {}},          // English names are not searched
        {"zh", {"zh-CN", "zh-TW"}},
        {"bahasa", {"id", "ms"}},
        {" SV ", {"sv"}},
        {"\tsv\t", {"sv"}},
        {"sv\n", {}},            // a line break is part of the query
        {"ñ", {"es"}},
        {"ÑOL", {"es"}},
        {"日本", {"ja"}},
        {"xyz", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LanguagePickerView::filtered(QString::fromUtf8(c.query)), c.codes) << c.query;
    // Blank: all 24, in table order.
    for (const char *blank : {"", "   ", " \t "})
        EXPECT_EQ(LanguagePickerView::filtered(QString::fromUtf8(blank)), L10n::langs()) << '"' << blank << '"';
    // The globe menu test counts on this number: 24 languages, a separator and the "Language"
    // entry make its 26 actions.
    EXPECT_EQ(L10n::langs().size(), 24);
}

TEST(LanguagePicker, TilesFollowTheQueryAndTheCurrentOneIsMarked)
{
    // Set before the view is built, so the marked tile is known and does not depend on the
    // language the tests happen to run in.
    SettingGuard lang(QStringLiteral("vtl.lang"), QVariant(QStringLiteral("ja")));
    QString picked;
    // The callback writes to picked by reference, so picked is declared first and outlives the
    // view.
    LanguagePickerView view([&picked](const QString &code) { picked = code; });
    view.resize(1060, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    EXPECT_EQ(codesOf(view.tiles()), L10n::langs());
    // Comparing both sides for each tile also proves that no second tile is marked.
    for (LanguageTile *tile : view.tiles())
        EXPECT_EQ(tile->isCurrent(), tile->code() == QStringLiteral("ja")) << tile->code().toStdString();
    EXPECT_EQ(view.card()->width(), 560);
    // No cancel action: no close button.
    EXPECT_EQ(view.findChild<QWidget *>(QStringLiteral("pickerClose")), nullptr);

    // Typed into the field, so the path from the line edit to the filter is covered; the queries
    // below go through setQuery() instead.
    QTest::keyClicks(view.findChild<QLineEdit *>(QStringLiteral("languageSearch")), QStringLiteral("de"));
    EXPECT_EQ(codesOf(view.tiles()), (QStringList{QStringLiteral("de"), QStringLiteral("nl")}));
    view.setQuery(QStringLiteral("nothing like it"));
    EXPECT_TRUE(view.tiles().isEmpty());

    view.setQuery(QStringLiteral("Deutsch"));
    // An assertion that stops the test, because the next line indexes the list.
    ASSERT_EQ(view.tiles().size(), 1);
    QTest::mouseClick(view.tiles()[0], Qt::LeftButton);
    EXPECT_EQ(picked, QStringLiteral("de"));
}

TEST(LanguagePicker, ACancelActionAddsTheCloseButton)
{
    int cancelled = 0;
    LanguagePickerView view([](const QString &) {}, [&cancelled] { ++cancelled; });
    auto *close = view.findChild<QAbstractButton *>(QStringLiteral("pickerClose"));
    ASSERT_NE(close, nullptr);
    // click() works on a button whose window was never shown, so this test needs no exposed
    // window.
    close->click();
    EXPECT_EQ(cancelled, 1);
}

TEST(LanguagePicker, KeysChooseMoveAndCancel)
{
    QStringList picked;
    int cancelled = 0;
    LanguagePickerView view([&picked](const QString &code) { picked << code; }, [&cancelled] { ++cancelled; });
    view.resize(800, 600);
    view.show();
    view.activateWindow();
    // QApplication::focusWidget() is null while no window of the program is active, and the arrow
    // key steps below read and address the focused widget.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    auto *field = view.findChild<QLineEdit *>(QStringLiteral("languageSearch"));
    // Gives a null string when the focus is on something other than a tile, such as the search
    // field, so a lost focus fails the comparison instead of crashing.
    const auto focusedCode = [] {
        const auto *tile = qobject_cast<LanguageTile *>(QApplication::focusWidget());
        return tile ? tile->code() : QString();
    };

    // Return in the field takes the first tile the filter leaves.
    view.focusField();
    // The blanks and the capitals are ignored, which leaves "sv" as the first and only tile.
    QTest::keyClicks(field, QStringLiteral(" SV "));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(picked, QStringList{QStringLiteral("sv")});
    view.setQuery(QStringLiteral("no such language"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(picked.size(), 1) << "nothing left, nothing chosen";

    // Arrows walk the grid of three columns; Up from the first row goes
    // back to the field. "de" leaves Deutsch and Nederlands.
    view.setQuery(QStringLiteral("de"));
    // Down in the field enters the grid at its first tile. From here on each key goes to the
    // widget that holds the focus at that moment, since every successful step moves it.
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(focusedCode(), QStringLiteral("de"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ(focusedCode(), QStringLiteral("nl"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right); // the last one stays
    EXPECT_EQ(focusedCode(), QStringLiteral("nl"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    EXPECT_EQ(focusedCode(), QStringLiteral("de"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), field);

    // With the blank query all tiles are back. Down goes to index 0, the next Down adds a row of
    // three and reaches 3, and Right reaches 4.
    view.setQuery(QString());
    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ(focusedCode(), L10n::langs()[4]); // second row, second column
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(picked.last(), L10n::langs()[4]);

    // Escape cancels.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // Escape was sent to the widget holding the focus, not to the search field by name, so
    // cancelling must not depend on the field having the focus.
    EXPECT_EQ(cancelled, 1);
}

TEST(LanguagePicker, EscapeWithoutACancelActionDoesNothing)
{
    QStringList picked;
    LanguagePickerView view([&picked](const QString &code) { picked << code; });
    auto *field = view.findChild<QLineEdit *>(QStringLiteral("languageSearch"));
    // Sent straight to the field, so the view needs neither to be shown nor to be active.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(picked.isEmpty());
    EXPECT_TRUE(view.findChild<QAbstractButton *>(QStringLiteral("pickerClose")) == nullptr);
}

namespace {

// A search window on a fresh account: no language chosen, the guide never
// opened.
class FirstStartTest : public widgettest::ContentViewFixture {
protected:
    // GoogleTest constructs the fixture before it calls SetUp(), so the guards below have already
    // set the keys when the base class runs its own SetUp().
    void SetUp() override
    {
        ContentViewFixture::SetUp();
        show();
    }

    // Null when the layer is closed or has no tile for the code. Looked up anew each time, because
    // the layer goes and comes back within a test.
    LanguageTile *tile(const QString &code) const
    {
        LanguagePickerView *picker = view->languagePicker();
        return picker ? picker->findChild<LanguageTile *>(QStringLiteral("tile_") + code) : nullptr;
    }

    // Not cached: a language switch rebuilds the content, and a pointer taken before it could
    // refer to a menu that has been replaced.
    LanguageMenu *globe() const { return view->findChild<LanguageMenu *>(QStringLiteral("languageMenu")); }

    // The first choice writes all three of these keys, so each one has its own guard.
    SettingGuard lang{QStringLiteral("vtl.lang"), std::nullopt};
    SettingGuard picked{QStringLiteral("vtl.langPicked"), QVariant(false)};
    SettingGuard asked{QStringLiteral("vtl.fdaAsked"), std::nullopt};
};

} // namespace

TEST_F(FirstStartTest, ThePickerCoversTheWindowUntilALanguageIsChosen)
{
    LanguagePickerView *picker = view->languagePicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_FALSE(view->langPicked());
    EXPECT_EQ(picker->geometry(), view->rect());
    // It lies above the content: a point of the search box hits the layer.
    const QPoint inBox = view->findChild<QWidget *>(QStringLiteral("searchBar"))->mapTo(view.get(), QPoint(20, 20));
    // childAt() returns the deepest visible child at a point. If the layer lay below the content,
    // this would be the search box or something in it.
    EXPECT_TRUE(picker->isAncestorOf(view->childAt(inBox)) || view->childAt(inBox) == picker);
}

TEST_F(FirstStartTest, TheFirstChoiceSwitchesTheWindowAndOpensTheGuideOnce)
{
    // A request and a selection are in place before the choice, so that the rebuild has something
    // to lose.
    view->setText(QStringLiteral("report"));
    view->setKind(KindFilter::files);
    view->setSelected(7);
    const int tick = view->langTick();
    // The spy and the clock both start before the click. The signal cannot be missed, and the
    // measured time includes the click itself, so it is never shorter than the delay of the guide.
    QSignalSpy guide(view.get(), &ContentView::showPermissionChanged);
    QElapsedTimer clock;
    clock.start();

    ASSERT_NE(tile(QStringLiteral("ja")), nullptr);
    QTest::mouseClick(tile(QStringLiteral("ja")), Qt::LeftButton);

    // 1.-3. Stored, the layer goes, the content is rebuilt in Japanese.
    EXPECT_EQ(settings().value(QStringLiteral("vtl.lang")).toString(), QStringLiteral("ja"));
    EXPECT_TRUE(view->langPicked());
    EXPECT_TRUE(settings().value(QStringLiteral("vtl.langPicked")).toBool());
    EXPECT_EQ(view->languagePicker(), nullptr);
    // Exactly one step: a single choice must not rebuild the content twice.
    EXPECT_EQ(view->langTick(), tick + 1);
    EXPECT_EQ(globe()->labelText(), QStringLiteral("ja"));
    // The expected text is looked up after the switch, so a field still showing the former
    // language would differ.
    EXPECT_EQ(view->findChild<QLineEdit *>(QStringLiteral("searchField"))->placeholderText(),
              L10n::t(QStringLiteral("search_ph")));
    // The request and the selection stay.
    EXPECT_EQ(view->options().text, QStringLiteral("report"));
    EXPECT_EQ(view->options().kind, KindFilter::files);
    EXPECT_EQ(view->selected(), std::optional<quint32>(7));

    // 4. The guide, 0.35 seconds later, once per account.
    EXPECT_TRUE(settings().value(QStringLiteral("vtl.fdaAsked")).toBool());
    // The mark in the settings is written when the guide is scheduled, not when it appears: at
    // this point it is stored and the guide is still closed.
    EXPECT_FALSE(view->showPermission());
    // wait() reacts to a further signal only, so an emission that has already been recorded is
    // accepted first; otherwise the wait would run into its limit.
    ASSERT_TRUE(!guide.isEmpty() || guide.wait(5000));
    EXPECT_GE(clock.elapsed(), 350);
    EXPECT_TRUE(view->showPermission());
    ASSERT_NE(view->permissionView(), nullptr);
    QTest::mouseClick(view->permissionView()->findChild<QAbstractButton *>(QStringLiteral("later")), Qt::LeftButton);
    EXPECT_FALSE(view->showPermission());
    EXPECT_EQ(view->permissionView(), nullptr);

    // "Language" in the globe menu brings the layer back; the tile of the
    // language in use is marked.
    globe()->pickerEntry()->trigger();
    // Reopening the layer takes the picked state back to false; the next choice sets it again.
    EXPECT_FALSE(view->langPicked());
    ASSERT_NE(view->languagePicker(), nullptr);
    EXPECT_TRUE(tile(QStringLiteral("ja"))->isCurrent());
    EXPECT_FALSE(tile(QStringLiteral("en"))->isCurrent());

    // A second choice: no guide is scheduled again.
    QTest::mouseClick(tile(QStringLiteral("en")), Qt::LeftButton);
    EXPECT_TRUE(view->langPicked());
    // The state of the timer is read instead of waiting more than 0.35 seconds for something that
    // must not happen.
    EXPECT_FALSE(view->findChild<QTimer *>(QStringLiteral("guideTimer"))->isActive());
    EXPECT_FALSE(view->showPermission());
}

TEST_F(FirstStartTest, ChoosingTheLanguageInUseStillStoresItAndRebuilds)
{
    // Overrides the fixture's guard on the same key. As a local it is destroyed before the
    // fixture's members, so the two unwind in the right order.
    SettingGuard asked2(QStringLiteral("vtl.fdaAsked"), QVariant(true));
    const QString current = L10n::current();
    const int tick = view->langTick();
    QTest::mouseClick(tile(current), Qt::LeftButton);
    EXPECT_EQ(settings().value(QStringLiteral("vtl.lang")).toString(), current);
    EXPECT_TRUE(view->langPicked());
    // The language is the same before and after, yet the tick rises: the rebuild follows the
    // choice, not a difference.
    EXPECT_EQ(view->langTick(), tick + 1);
    EXPECT_FALSE(view->findChild<QTimer *>(QStringLiteral("guideTimer"))->isActive());
}

TEST_F(FirstStartTest, TheGlobeMenuSwitchesAndMirrorsWithoutThePickerOrTheGuide)
{
    // Closes the layer without choosing a language, so no guide is scheduled by this step.
    view->setLangPicked(true);
    view->setExtFilter({QStringLiteral("pdf")});
    // The label shows the language in use even when none was chosen.
    EXPECT_EQ(globe()->labelText(), L10n::current());

    // Every language, the one in use checked, then "Language".
    QList<QAction *> entries = globe()->menu()->actions();
    ASSERT_EQ(entries.size(), 26);
    for (int i = 0; i < 24; ++i) {
        const QString code = L10n::langs()[i];
        EXPECT_EQ(entries[i]->text(), L10n::label(code));
        EXPECT_EQ(entries[i]->isChecked(), code == L10n::current()) << code.toStdString();
    }
    EXPECT_TRUE(entries[24]->isSeparator());
    EXPECT_EQ(entries[25]->text(), QStringLiteral("Language"));

    // The directions alternate, so each step has to turn the window round. A layout that stuck at
    // one direction would fail at the following step.
    const struct {
        const char *code;
        Qt::LayoutDirection direction;
    } steps[] = {{"ar", Qt::RightToLeft}, {"hi", Qt::LeftToRight}, {"he", Qt::RightToLeft}, {"en", Qt::LeftToRight}};
    for (const auto &step : steps) {
        const QString code = QString::fromUtf8(step.code);
        globe()->entry(code)->trigger();
        EXPECT_EQ(settings().value(QStringLiteral("vtl.lang")).toString(), code);
        EXPECT_EQ(view->layoutDirection(), step.direction) << step.code;
        EXPECT_EQ(globe()->labelText(), code);
        EXPECT_TRUE(globe()->entry(code)->isChecked());
        // The translated text is a printf format that takes the number of chosen formats, here 1
        // for "pdf". The temporary UTF-8 array lives until the end of the full expression, so its
        // pointer stays valid during the call.
        EXPECT_EQ(view->findChild<FilterBar *>(QStringLiteral("filterBar"))->formatButton()->text(),
                  QString::asprintf(L10n::t(QStringLiteral("format_selected")).toUtf8().constData(), 1));
    }
    EXPECT_TRUE(view->langPicked());
    EXPECT_EQ(view->languagePicker(), nullptr);
    // The guide has not been asked for on this account, so it would still be due; switching
    // through the menu must leave it unscheduled.
    EXPECT_FALSE(view->findChild<QTimer *>(QStringLiteral("guideTimer"))->isActive());
    EXPECT_EQ(view->options().extFilter, QSet<QString>{QStringLiteral("pdf")});
}
