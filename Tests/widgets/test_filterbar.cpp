// The filter bar in the search window: kind chips, the format button, the
// time menu and the keyboard hint; which choices search and which do not.

#include "ui/ContentView.h"
#include "ui/Chip.h"
#include "ui/Controls.h"
#include "ui/FilterBar.h"
#include "ui/FitText.h"
#include "ui/FormatPicker.h"
#include "l10n/L10n.h"
#include "ui/SheetParts.h"
#include "ui/Theme.h"
#include "ContentViewFixture.h"
#include "support.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using widgettest::SettingGuard;

namespace {

// Tests of the bar inside a shown content view, so a click on it runs through the view and ends up
// in the recorded requests.
class FilterBarTest : public widgettest::ContentViewFixture {
protected:
    void SetUp() override
    {
        // The base makes the view, so it has to run before show().
        ContentViewFixture::SetUp();
        show();
    }

    // Looked up at each call, so that tests can go on using it after refreshLanguage() without
    // holding an old pointer.
    FilterBar *bar() const { return view->findChild<FilterBar *>(QStringLiteral("filterBar")); }

    void clickKind(KindFilter kind) { QTest::mouseClick(bar()->kindChip(kind), Qt::LeftButton); }

    // value() gives null for an index outside the menu, so a test should check the number of
    // entries before it relies on one.
    QAction *timeEntry(int index) const { return bar()->timeButton()->menu()->actions().value(index); }
};

} // namespace

TEST_F(FilterBarTest, KindChipsSearchAtOnceAndExactlyOneIsOn)
{
    EXPECT_TRUE(bar()->kindChip(KindFilter::all)->isOn());

    // Two different chips in a row: each makes its own request, and the second has to switch off
    // the first.
    clickKind(KindFilter::files);
    clickKind(KindFilter::dirs);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].options.kind, KindFilter::files);
    EXPECT_EQ(requests[1].options.kind, KindFilter::dirs);
    EXPECT_EQ(requests[1].debounceMs, 0);
    EXPECT_FALSE(bar()->kindChip(KindFilter::all)->isOn());
    EXPECT_FALSE(bar()->kindChip(KindFilter::files)->isOn());
    EXPECT_TRUE(bar()->kindChip(KindFilter::dirs)->isOn());

    // The chip that is on already: nothing to search.
    clickKind(KindFilter::dirs);
    EXPECT_EQ(requests.size(), 2u);
}

TEST_F(FilterBarTest, TimeMenuOffersItsEntriesInOrderAndSearchesOnlyOnAChange)
{
    const struct {
        const char *text;
        qint64 days;
    } entries[] = {
        {"Any time", 0}, {"Last 24h", 1}, {"Last 7 days", 7}, {"Last 30 days", 30}, {"Last year", 365},
    };
    // Stops the test here if the count is wrong, since the loops below use the entry without a
    // null check.
    ASSERT_EQ(bar()->timeButton()->menu()->actions().size(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(timeEntry(i)->text(), QString::fromUtf8(entries[i].text)) << i;

    // From the last entry back to the first: each is a change.
    for (int i = 4; i >= 0; --i) {
        requests.clear();
        timeEntry(i)->trigger();
        ASSERT_EQ(requests.size(), 1u) << entries[i].text;
        EXPECT_EQ(requests[0].options.sinceDays, entries[i].days) << entries[i].text;
        EXPECT_EQ(requests[0].debounceMs, 0) << entries[i].text;

        // The second trigger picks the value already set, which must be silent even though the
        // menu action itself fires.
        requests.clear();
        timeEntry(i)->trigger();
        EXPECT_TRUE(requests.empty()) << entries[i].text << " chosen again";
    }
}

TEST_F(FilterBarTest, TimeLabelShowsTheDaysInAmber)
{
    // The label is made from the number of days and not from the menu text: "Last 24h" reads "1d"
    // and "Last year" reads "365d". The last case goes back to entry 0, where the words and the
    // dim colour have to return.
    const struct {
        int entry;
        const char *label;
        QColor color;
    } cases[] = {
        {2, "7d", Theme::amber},
        {1, "1d", Theme::amber},
        {4, "365d", Theme::amber},
        {0, "Any time", Theme::textDim},
    };
    for (const auto &c : cases) {
        timeEntry(c.entry)->trigger();
        EXPECT_EQ(bar()->timeButton()->labelText(), QString::fromUtf8(c.label)) << c.label;
        EXPECT_EQ(bar()->timeButton()->labelColor(), c.color) << c.label;
    }
    // The label is the language's own format.
    SettingGuard lang(QStringLiteral("vtl.lang"), QVariant(QStringLiteral("zh-CN")));
    // timeLabel() is static and reads the language when called, so it needs no rebuilt bar to give
    // the new format.
    EXPECT_EQ(FilterBar::timeLabel(7), QStringLiteral("7天"));
}

TEST_F(FilterBarTest, FormatButtonCountsTheExtensionsAndOpensThePicker)
{
    FormatButton *button = bar()->formatButton();
    EXPECT_EQ(button->text(), QStringLiteral("Format"));
    EXPECT_EQ(button->labelColor(), Theme::textDim);

    // Set through the view and not the picker, so the button has to follow the request whatever
    // changed it.
    view->setExtFilter({QStringLiteral("pdf"), QStringLiteral("png")});
    EXPECT_EQ(button->text(), QStringLiteral("2 selected"));
    EXPECT_EQ(button->labelColor(), Theme::cyan);

    // A click opens the popover with the picker on the request's set.
    requests.clear();
    // The click only raises the view's flag; the view then makes the picker, which is why it is
    // asked for afterwards.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(view->showFormat());
    FormatPicker *picker = view->formatPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->chip(QStringLiteral("pdf"))->isOn());
    EXPECT_TRUE(requests.empty()); // opening is not a search

    // A chip edits the request at once, and the button follows.
    QTest::mouseClick(picker->chip(QStringLiteral("png")), Qt::LeftButton);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].options.extFilter, QSet<QString>{QStringLiteral("pdf")});
    EXPECT_EQ(requests[0].debounceMs, 0);
    EXPECT_EQ(button->text(), QStringLiteral("1 selected"));

    // Clear: every extension goes, the button reads Format again.
    QTest::mouseClick(picker->findChild<QAbstractButton *>(QStringLiteral("formatClear")), Qt::LeftButton);
    EXPECT_TRUE(view->options().extFilter.isEmpty());
    EXPECT_EQ(button->text(), QStringLiteral("Format"));
    EXPECT_EQ(button->labelColor(), Theme::textDim);

    // Closing the popover lowers the flag; the filter stays as it is.
    view->setExtFilter({QStringLiteral("md")});
    // The spy is made while the popover is open, so it can only record the closing.
    QSignalSpy closed(view.get(), &ContentView::showFormatChanged);
    // Closes the window itself instead of calling setShowFormat(false), to show that the view also
    // learns of a closing it did not ask for. The picker pointer must not be used after this.
    picker->window()->close();
    ASSERT_FALSE(closed.isEmpty());
    EXPECT_FALSE(view->showFormat());
    EXPECT_EQ(view->formatPicker(), nullptr);
    EXPECT_EQ(view->options().extFilter, QSet<QString>{QStringLiteral("md")});
}

TEST_F(FilterBarTest, ThePopoverSitsUnderTheFormatButton)
{
    view->setShowFormat(true);
    FormatPicker *picker = view->formatPicker();
    ASSERT_NE(picker, nullptr);
    QWidget *popover = picker->window();
    // The popover is a window with screen coordinates, so the button's corner has to be mapped to
    // the screen before the two can be compared.
    const QRect button(bar()->formatButton()->mapToGlobal(QPoint(0, 0)), bar()->formatButton()->size());
    // bottom() is the button's last row of pixels, so the popover touches it without a gap or an
    // overlap.
    EXPECT_EQ(popover->geometry().top(), button.bottom() + 1);
    EXPECT_EQ(picker->width(), FormatPicker::pickerWidth);
    view->setShowFormat(false);
    EXPECT_EQ(view->formatPicker(), nullptr);
}

// The bar stands alone here, so its width can be set freely, without a window's layout deciding
// it.
TEST(FilterBarAlone, TheKeyboardHintGivesWayFirst)
{
    FilterBar bar;
    const QList<QWidget *> others{bar.kindChip(KindFilter::all), bar.kindChip(KindFilter::files),
                                  bar.kindChip(KindFilter::dirs), bar.formatButton(), bar.timeButton()};
    // The widths are derived from the real size hints, so the cases hold with other fonts. With a
    // natural width of 600 and a hint of 100 they are 640, 590, 550 and 490. At 590 the hint has
    // about 90 left and shrinks; at 550 it has about 50, less than its smallest scale of 80 needs,
    // so it is cut.
    const int natural = bar.sizeHint().width();
    const int hint = bar.hint()->sizeHint().width();
    const struct {
        int width;
        bool shrunk;
        bool cut;
    } cases[] = {
        {natural + 40, false, false},           // room to spare: all at their size
        {natural - hint / 10, true, false},     // the hint shrinks first
        {natural - hint / 2, true, true},       // then it is cut, at 80 %
        {natural - hint - 10, true, true},      // the rest keep their size even so
    };
    bar.show();
    for (const auto &c : cases) {
        bar.resize(c.width, bar.sizeHint().height());
        // Lets the layout act on the new width before the sizes are read.
        QCoreApplication::processEvents();
        for (QWidget *w : others)
            EXPECT_EQ(w->width(), w->sizeHint().width()) << c.width << " " << w->objectName().toStdString();
        EXPECT_EQ(bar.hint()->currentScale() < 1.0, c.shrunk) << c.width;
        EXPECT_EQ(bar.hint()->isCut(), c.cut) << c.width;
        if (c.cut) {
            // Once cut, the text stays at its smallest scale however little room is left.
            EXPECT_NEAR(bar.hint()->currentScale(), 0.8, 1e-6) << c.width;
        }
    }
}

TEST_F(FilterBarTest, FiltersSurviveALanguageChange)
{
    clickKind(KindFilter::files);
    timeEntry(2)->trigger();
    view->setExtFilter({QStringLiteral("pdf")});
    // The three changes above each made a request; after this only the rebuild could add one.
    requests.clear();

    SettingGuard lang(QStringLiteral("vtl.lang"), QVariant(QStringLiteral("de")));
    view->refreshLanguage();
    EXPECT_TRUE(bar()->kindChip(KindFilter::files)->isOn());
    EXPECT_EQ(bar()->kindChip(KindFilter::files)->text(), QStringLiteral("Dateien"));
    // The expected text is built from the translated pattern, with 7 put in for "%d", so the check
    // does not fix the German wording.
    EXPECT_EQ(bar()->timeButton()->labelText(), L10n::t(QStringLiteral("time_days")).replace(QStringLiteral("%d"), QStringLiteral("7")));
    // The colour shows that the rebuilt button still knows of the chosen extension and does not
    // start out dim.
    EXPECT_EQ(bar()->formatButton()->labelColor(), Theme::cyan);
    EXPECT_TRUE(requests.empty());
}
