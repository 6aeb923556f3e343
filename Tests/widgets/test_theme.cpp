// Theme helpers: sizes for display, fixed-point numbers, the backdrop grid,
// and text that shrinks before it is cut.

#include "ui/Controls.h"
#include "ui/FitText.h"
#include "ui/GridBackdrop.h"
#include "ui/Theme.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>

TEST(HumanSize, FormatsByteCountsAsTheTableSays)
{
    const struct {
        uint64_t bytes;
        const char *text;
    } cases[] = {
        {0, "0 B"},
        {1, "1 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1280, "1.2 KB"}, // 1.25 exactly: the C formatter rounds the tie to even
        {1536, "1.5 KB"},
        {10239, "10.0 KB"},
        {102399, "100.0 KB"}, // 99.999: below 100, so one decimal, rounded up
        {102400, "100 KB"},
        {1048575, "1024 KB"}, // 1023.999: below the 1024 threshold, printed rounded
        {1048576, "1.0 MB"},
        {uint64_t(1) << 30, "1.0 GB"},
        {uint64_t(1) << 40, "1.0 TB"},
        {uint64_t(1) << 50, "1024 TB"},
        {uint64_t(1) << 60, "1048576 TB"},
        {UINT64_MAX, "16777216 TB"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(humanSize(c.bytes).toStdString(), c.text) << c.bytes;
}

TEST(HumanSize, IgnoresTheNumericLocale)
{
    const char *old = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = old ? old : "C";
    // Any locale with a decimal comma that the machine has; C.UTF-8 when none.
    for (const char *name : {"de_DE.UTF-8", "fr_FR.UTF-8", "ru_RU.UTF-8"})
        if (std::setlocale(LC_NUMERIC, name))
            break;
    EXPECT_EQ(humanSize(1536).toStdString(), "1.5 KB");
    EXPECT_EQ(formatMilliseconds(1.005).toStdString(), "1.00 ms"); // 1.005 is just below in binary
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(FormatMilliseconds, PrintsTwoDecimals)
{
    EXPECT_EQ(formatMilliseconds(0).toStdString(), "0.00 ms");
    EXPECT_EQ(formatMilliseconds(3.14159).toStdString(), "3.14 ms");
    EXPECT_EQ(formatMilliseconds(1234.5).toStdString(), "1234.50 ms");
}

TEST(GridBackdrop, LinesStartAtZeroEvery34PointsBelowTheLength)
{
    EXPECT_EQ(GridBackdrop::lineOffsets(100), (QList<qreal>{0, 34, 68}));
    EXPECT_EQ(GridBackdrop::lineOffsets(102), (QList<qreal>{0, 34, 68}));
    EXPECT_EQ(GridBackdrop::lineOffsets(103), (QList<qreal>{0, 34, 68, 102}));
    EXPECT_EQ(GridBackdrop::lineOffsets(1), (QList<qreal>{0}));
    EXPECT_TRUE(GridBackdrop::lineOffsets(0).isEmpty());
}

TEST(GridBackdrop, RightToLeftCountsFromTheRightEdge)
{
    const QPainterPath ltr = GridBackdrop::gridPath(QSizeF(100, 10), Qt::LeftToRight);
    const QPainterPath rtl = GridBackdrop::gridPath(QSizeF(100, 10), Qt::RightToLeft);
    // Three vertical lines, then one horizontal line: two elements each.
    ASSERT_EQ(ltr.elementCount(), 8);
    ASSERT_EQ(rtl.elementCount(), 8);
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(ltr.elementAt(2 * i).x, 34.0 * i);
        EXPECT_DOUBLE_EQ(rtl.elementAt(2 * i).x, 100.0 - 34.0 * i);
    }
}

TEST(FitText, ShrinksToItsMinimumScaleBeforeCutting)
{
    FitText text;
    text.setTextFont(Theme::font(18, QFont::ExtraBold));
    text.setText(QStringLiteral("One search box, everything on your Mac."));
    text.setMaxLines(1);
    text.setMinimumScale(0.6);
    const qreal natural = QFontMetricsF(Theme::font(18, QFont::ExtraBold)).horizontalAdvance(text.text());

    text.resize(static_cast<int>(natural) + 2, 30);
    EXPECT_DOUBLE_EQ(text.currentScale(), 1.0);
    EXPECT_FALSE(text.isCut());

    text.resize(static_cast<int>(natural * 0.8), 30);
    EXPECT_LT(text.currentScale(), 0.82);
    EXPECT_GE(text.currentScale(), 0.6);
    EXPECT_FALSE(text.isCut());

    text.resize(static_cast<int>(natural * 0.4), 30);
    EXPECT_NEAR(text.currentScale(), 0.6, 1e-9);
    EXPECT_TRUE(text.isCut());
}

TEST(FitText, WrapsToItsLineLimitBeforeShrinking)
{
    FitText text;
    text.setTextFont(Theme::font(8.5));
    text.setText(QStringLiteral("Works offline, instant results — files, apps, settings, clipboard, bookmarks "
                                "and code in one shot."));
    text.setMaxLines(2);
    text.setMinimumScale(0.9);
    const int oneLine = text.heightForWidth(4000);
    const int natural = text.sizeHint().width();

    // Half the width: two lines at full size, never compressed.
    EXPECT_GT(text.heightForWidth(natural / 2 + 20), oneLine);
    text.resize(natural / 2 + 20, text.heightForWidth(natural / 2 + 20));
    EXPECT_DOUBLE_EQ(text.currentScale(), 1.0);
    EXPECT_FALSE(text.isCut());

    // A quarter: even at 90 % it takes more than two lines, so it is cut.
    text.resize(natural / 4, 40);
    EXPECT_TRUE(text.isCut());
}
