// The format picker on its own, bound to a plain set: chips, Clear, the
// custom-extension field and the chip grid's columns.

#include "ui/Controls.h"
#include "ui/FormatPicker.h"
#include "ui/SheetParts.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

class FormatPickerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FormatPicker::Binding binding{[this] { return selected; },
                                      [this](const QSet<QString> &value) {
                                          selected = value;
                                          ++writes;
                                      }};
        picker = std::make_unique<FormatPicker>(binding);
        picker->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(picker.get()));
    }

    QLineEdit *field() const { return picker->findChild<QLineEdit *>(QStringLiteral("customField")); }
    QAbstractButton *button(const char *name) const
    {
        return picker->findChild<QAbstractButton *>(QLatin1String(name));
    }
    FitText *count() const { return picker->findChild<FitText *>(QStringLiteral("formatCount")); }

    QSet<QString> selected;
    int writes = 0;
    std::unique_ptr<FormatPicker> picker;
};

QSet<QString> set(std::initializer_list<const char *> items)
{
    QSet<QString> s;
    for (const char *item : items)
        s.insert(QString::fromUtf8(item));
    return s;
}

} // namespace

TEST_F(FormatPickerTest, ChipsToggleTheirExtensionAndTheHeaderCounts)
{
    EXPECT_FALSE(count()->isVisible());
    EXPECT_FALSE(button("formatClear")->isEnabled());

    QTest::mouseClick(picker->chip(QStringLiteral("pdf")), Qt::LeftButton);
    QTest::mouseClick(picker->chip(QStringLiteral("png")), Qt::LeftButton);
    EXPECT_EQ(selected, set({"pdf", "png"}));
    EXPECT_EQ(writes, 2); // written straight through, once per click
    EXPECT_TRUE(picker->chip(QStringLiteral("pdf"))->isSelected());
    EXPECT_TRUE(count()->isVisible());
    EXPECT_EQ(count()->text(), QStringLiteral("2 selected"));
    EXPECT_TRUE(button("formatClear")->isEnabled());

    QTest::mouseClick(picker->chip(QStringLiteral("pdf")), Qt::LeftButton);
    EXPECT_EQ(selected, set({"png"}));
    EXPECT_FALSE(picker->chip(QStringLiteral("pdf"))->isSelected());

    QTest::mouseClick(button("formatClear"), Qt::LeftButton);
    EXPECT_TRUE(selected.isEmpty());
    EXPECT_FALSE(picker->chip(QStringLiteral("png"))->isSelected());
    EXPECT_FALSE(count()->isVisible());
    EXPECT_FALSE(button("formatClear")->isEnabled());
}

TEST_F(FormatPickerTest, AddCustomCleansTheEntryOrKeepsTheField)
{
    const struct {
        const char *typed;
        QSet<QString> added; // empty: nothing added
        const char *fieldAfter;
    } cases[] = {
        {" .PSD ", set({"psd"}), ""},
        {"\tJpG\t", set({"jpg"}), ""},
        {"tar.gz", set({"targz"}), ""},   // every dot goes, not only a leading one
        {".a.b.", set({"ab"}), ""},
        {"Foo Bar", set({"foo bar"}), ""}, // inner spaces stay
        {"...", {}, "..."},
        {"   ", {}, "   "},
        {" . \t. ", set({" \t"}), ""}, // the dots go after the trim: the blanks between stay
    };
    for (const auto &c : cases) {
        selected.clear();
        writes = 0;
        picker->setCustom(QString::fromUtf8(c.typed));
        picker->addCustom();
        EXPECT_EQ(selected, c.added) << '"' << c.typed << '"';
        EXPECT_EQ(writes, c.added.isEmpty() ? 0 : 1) << '"' << c.typed << '"';
        EXPECT_EQ(picker->custom(), QString::fromUtf8(c.fieldAfter)) << '"' << c.typed << '"';
    }
}

TEST_F(FormatPickerTest, ReturnAndOpenAddTheCustomExtension)
{
    EXPECT_FALSE(button("customAdd")->isEnabled());

    QTest::keyClicks(field(), QStringLiteral(".PSD "));
    EXPECT_TRUE(button("customAdd")->isEnabled());
    QTest::keyClick(field(), Qt::Key_Return);
    EXPECT_EQ(selected, set({"psd"}));
    // An offered extension shows as its chip.
    EXPECT_TRUE(picker->chip(QStringLiteral("psd"))->isSelected());
    EXPECT_TRUE(field()->text().isEmpty());
    EXPECT_FALSE(button("customAdd")->isEnabled());

    // One that is not offered has no chip; it counts, and Clear removes it.
    QTest::keyClicks(field(), QStringLiteral("blend"));
    QTest::mouseClick(button("customAdd"), Qt::LeftButton);
    EXPECT_EQ(selected, set({"psd", "blend"}));
    EXPECT_EQ(picker->chip(QStringLiteral("blend")), nullptr);
    EXPECT_EQ(count()->text(), QStringLiteral("2 selected"));
    QTest::mouseClick(button("formatClear"), Qt::LeftButton);
    EXPECT_TRUE(selected.isEmpty());
}

TEST_F(FormatPickerTest, ShowsChangesMadeElsewhereOnRefresh)
{
    selected = set({"mp3", "x"});
    picker->refresh();
    EXPECT_TRUE(picker->chip(QStringLiteral("mp3"))->isSelected());
    EXPECT_EQ(count()->text(), QStringLiteral("2 selected"));
}

TEST_F(FormatPickerTest, EveryOfferedExtensionHasOneChipInItsGroup)
{
    QSet<QString> seen;
    qsizetype offered = 0;
    for (const FormatPicker::Group &group : FormatPicker::groups()) {
        for (const QString &extension : group.extensions) {
            ASSERT_NE(picker->chip(extension), nullptr) << extension.toStdString();
            EXPECT_EQ(picker->chip(extension)->text(), QStringLiteral(".") + extension);
            EXPECT_FALSE(seen.contains(extension)) << extension.toStdString() << " offered twice";
            seen.insert(extension);
            ++offered;
        }
    }
    EXPECT_EQ(picker->findChildren<FormatChip *>().size(), offered);
}

TEST(ChipGrid, FitsAsManyColumnsOfAtLeast62AsTheWidthAllows)
{
    const struct {
        int width;
        int columns;
    } cases[] = {
        {0, 1}, {62, 1}, {129, 1}, {130, 2}, {197, 2}, {198, 3}, {333, 4}, {334, 5}, {368, 5},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ChipGrid::columnsFor(c.width), c.columns) << c.width;

    // Chips fill their cells; rows are 6 apart.
    ChipGrid grid;
    for (int i = 0; i < 7; ++i)
        grid.addChip(new FormatChip(QStringLiteral("e%1").arg(i)));
    grid.resize(130, grid.heightForWidth(130));
    grid.show();
    EXPECT_EQ(grid.heightForWidth(130), 4 * 21 + 3 * 6);
    const auto chips = grid.findChildren<FormatChip *>();
    EXPECT_EQ(chips[0]->geometry(), QRect(0, 0, 62, 21));
    EXPECT_EQ(chips[1]->geometry(), QRect(68, 0, 62, 21));
    EXPECT_EQ(chips[2]->geometry(), QRect(0, 27, 62, 21));
}
