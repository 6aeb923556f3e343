// The window follows the index service: the selection stays on its file
// when new results come, a failed save and the count so far are shown, the
// banner covers no row, a file nothing opens is said so, and the language
// picker brought back from the globe menu can be left with Escape.

#include "l10n/L10n.h"
#include "shell/FileActions.h"
#include "ui/ContentView.h"
#include "ui/Controls.h"
#include "ui/FitText.h"
#include "ui/KeyBus.h"
#include "ui/LanguagePickerView.h"
#include "ui/ResultsTable.h"
#include "ContentViewFixture.h"
#include "support.h"

#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using widgettest::SettingGuard;
using widgettest::hit;

namespace {

// Apart from the language picker test, the tests here push state into the store through
// IndexStoreTesting and read the widgets straight afterwards without waiting, so the view has to
// follow within the call itself. SetUp shows the window and waits for running indexing to end,
// because a late result from start-up would overwrite the hits and flags a test has just set.
class FollowTest : public widgettest::ContentViewFixture {
protected:
    void SetUp() override
    {
        ContentViewFixture::SetUp();
        appear();
        // A failed ASSERT inside appear() only returns from appear(), so without this check SetUp
        // would go on to wait on a window that never came up.
        if (HasFatalFailure())
            return;
        // Whatever the start-up published, the tests set their own state.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !store->isIndexing(); }, 60000));
    }

    void TearDown() override
    {
        // Done after each test, not just the one that installs an opener: that opener holds a
        // reference to a list local to its test and must not be called once the test has returned.
        FileActions::setOpenerForTesting({});
        ContentViewFixture::TearDown();
    }
};

} // namespace

TEST_F(FollowTest, SelectionStaysOnItsPathAcrossNewResults)
{
    IndexStoreTesting::setHits(*store, {hit(1, QStringLiteral("a"), QStringLiteral("/t/a")),
                                        hit(2, QStringLiteral("b"), QStringLiteral("/t/b"))});
    // Id 2 stands for /t/b, and that path is what the steps below follow.
    view->setSelected(2u);

    const struct {
        const char *what;
        QList<SearchHit> hits;
        std::optional<quint32> selected;
    } steps[] = {
        // A rebuild numbered the records anew: the same file, another id.
        {"same path, new id", {hit(7, QStringLiteral("b"), QStringLiteral("/t/b")),
                               hit(8, QStringLiteral("c"), QStringLiteral("/t/c"))}, 7u},
        // Not among the rows: the selection waits for it.
        {"path gone from the rows", {hit(8, QStringLiteral("c"), QStringLiteral("/t/c"))}, 7u},
        {"back again", {hit(3, QStringLiteral("b"), QStringLiteral("/t/b"))}, 3u},
        // Its id now names another file: no row is highlighted wrongly.
        {"id taken by another file", {hit(3, QStringLiteral("x"), QStringLiteral("/t/x"))}, std::nullopt},
    };
    // The steps share one view, so each starts from the selection the last one left: 2 becomes 7
    // through /t/b, stays 7 while no row has that path or id, becomes 3 when /t/b returns, and is
    // dropped when id 3 turns up as /t/x.
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        IndexStoreTesting::setHits(*store, step.hits);
        EXPECT_EQ(view->selected(), step.selected);
    }
}

TEST_F(FollowTest, SaveBarShowsWhileTheIndexIsUnsaved)
{
    auto *bar = find<QWidget>("saveBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isVisible());
    IndexStoreTesting::setSaveFailed(*store, true);
    EXPECT_TRUE(bar->isVisible());
    // Searched as a list so that a second notice in the bar would fail the test too.
    const QList<FitText *> texts = bar->findChildren<FitText *>(QStringLiteral("barText"));
    ASSERT_EQ(texts.size(), 1);
    EXPECT_EQ(texts[0]->text(), L10n::t(QStringLiteral("save_failed")));
    // This notice comes without the button that opens the settings.
    EXPECT_EQ(bar->findChild<QWidget *>(QStringLiteral("openSettings")), nullptr);
    IndexStoreTesting::setSaveFailed(*store, false);
    EXPECT_FALSE(bar->isVisible());
}

TEST_F(FollowTest, IndexingBannerShowsTheCountAndCoversNoRow)
{
    IndexStoreTesting::setHits(*store, {hit(1, QStringLiteral("a"), QStringLiteral("/t/a")),
                                        hit(2, QStringLiteral("b"), QStringLiteral("/t/b"))});
    auto *list = find<ResultsTable>("resultsList");
    ASSERT_NE(list, nullptr);
    // Taken in the view's coordinates before the banner exists on screen, as the mark for both the
    // shift down and the return.
    const int firstRowTop = list->mapTo(view.get(), QPoint(0, 0)).y();

    IndexStoreTesting::setIsIndexing(*store, true);
    IndexStoreTesting::setProgressText(*store, QStringLiteral("Indexing"));
    IndexStoreTesting::setScannedCount(*store, 12345);
    auto *banner = find<QWidget>("indexingBanner");
    ASSERT_TRUE(banner->isVisible());
    EXPECT_EQ(find<QLabel>("scannedCount")->text(), QStringLiteral("12345"));
    // The point at y = height() lies just past the banner's last pixel row, so a list that starts
    // exactly there still passes.
    const int bannerBottom = banner->mapTo(view.get(), QPoint(0, banner->height())).y();
    EXPECT_LE(bannerBottom, list->mapTo(view.get(), QPoint(0, 0)).y()) << "the rows start below the banner";
    // The check above would also hold for a banner that fitted over an unmoved list; this one
    // demands that the rows really made room.
    EXPECT_GT(list->mapTo(view.get(), QPoint(0, 0)).y(), firstRowTop);

    IndexStoreTesting::setIsIndexing(*store, false);
    EXPECT_FALSE(banner->isVisible());
    EXPECT_EQ(list->mapTo(view.get(), QPoint(0, 0)).y(), firstRowTop);
}

TEST_F(FollowTest, AFileNothingOpensIsSaidInTheStatusBar)
{
    QStringList opened;
    FileActions::setOpenerForTesting([&opened](const QString &path, std::function<void(bool)> done) {
        opened << path;
        done(false);
    });
    IndexStoreTesting::setHits(*store, {hit(1, QStringLiteral("odd.xyz"), QStringLiteral("/t/odd.xyz"))});
    auto *notice = find<QLabel>("noticeText");
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->isVisible());
    // The test selects no row; the command falls to the only hit.
    KeyBus::shared().open();
    EXPECT_EQ(opened, QStringList{QStringLiteral("/t/odd.xyz")});
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), QStringLiteral("No application opens this file"));
}

TEST_F(FollowTest, PickerBroughtBackFromTheGlobeMenuClosesWithEscape)
{
    SettingGuard lang{QStringLiteral("vtl.lang"), QVariant(QStringLiteral("en"))};
    SettingGuard picked{QStringLiteral("vtl.langPicked"), QVariant(true)};
    view->setLangPicked(false); // the globe menu's "Language"
    LanguagePickerView *picker = view->languagePicker();
    ASSERT_NE(picker, nullptr);
    ASSERT_NE(picker->findChild<QWidget *>(QStringLiteral("pickerClose")), nullptr);
    // The key goes to the search field, so Escape has to work from there and not just with the
    // focus on the picker itself.
    QTest::keyClick(picker->findChild<QLineEdit *>(QStringLiteral("languageSearch")), Qt::Key_Escape);
    EXPECT_TRUE(view->langPicked());
    // Read from the settings store, not the view: closing the picker marks the language as picked
    // but leaves the stored choice at "en".
    EXPECT_EQ(QSettings(QStringLiteral("Vantrel"), QStringLiteral("Vantrel")).value(QStringLiteral("vtl.lang")),
              QVariant(QStringLiteral("en")));
}
