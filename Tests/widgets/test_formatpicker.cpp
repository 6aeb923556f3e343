// The format picker on its own, bound to a plain set: chips, Clear, the
// custom-extension field and the chip grid's columns.

#include "service/SearchTypes.h"
#include "ui/Chip.h"
#include "ui/Controls.h"
#include "ui/FitText.h"
#include "ui/FormatPicker.h"
#include "ui/SheetParts.h"

#include <vtl_core.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The picker keeps no set of its own that counts: it reads the extensions through the binding's
// getter and hands changes to its setter, and the fixture supplies both over a plain member. Tests
// therefore click or type and then look at that member, or assign it directly and call refresh()
// so that the chips catch up. The window is really shown, since a child of a hidden window never
// reports itself visible and the visibility checks would mean nothing.
class FormatPickerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FormatPicker::Binding binding{[this] { return selected; },
                                      [this](const QSet<QString> &value) {
                                          // The setter receives the whole new set, not a
                                          // difference, so it replaces the old one.
                                          selected = value;
                                          ++writes;
                                      }};
        picker = std::make_unique<FormatPicker>(binding);
        picker->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(picker.get()));
    }

    QLineEdit *field() const { return picker->findChild<QLineEdit *>(QStringLiteral("customField")); }
    // Looked up as the common button base, which is enough for clicking, the enabled state and the
    // text; an unknown name gives null.
    QAbstractButton *button(const char *name) const
    {
        return picker->findChild<QAbstractButton *>(QLatin1String(name));
    }
    FitText *count() const { return picker->findChild<FitText *>(QStringLiteral("formatCount")); }

    QSet<QString> selected;
    // Counts setter calls, which tells one write of three extensions from three writes of one.
    int writes = 0;
    // Declared last and so destroyed first, while the members its binding refers to are still
    // alive.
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
    // With nothing selected the label is hidden rather than reading zero, and Clear has nothing to
    // do.
    EXPECT_FALSE(count()->isVisible());
    EXPECT_FALSE(button("formatClear")->isEnabled());

    QTest::mouseClick(picker->chip(QStringLiteral("pdf")), Qt::LeftButton);
    QTest::mouseClick(picker->chip(QStringLiteral("png")), Qt::LeftButton);
    EXPECT_EQ(selected, set({"pdf", "png"}));
    EXPECT_EQ(writes, 2); // written straight through, once per click
    EXPECT_TRUE(picker->chip(QStringLiteral("pdf"))->isOn());
    EXPECT_TRUE(count()->isVisible());
    EXPECT_EQ(count()->text(), QStringLiteral("2 selected"));
    EXPECT_TRUE(button("formatClear")->isEnabled());

    QTest::mouseClick(picker->chip(QStringLiteral("pdf")), Qt::LeftButton);
    // A second click takes the extension out again and leaves the other chip's alone.
    EXPECT_EQ(selected, set({"png"}));
    EXPECT_FALSE(picker->chip(QStringLiteral("pdf"))->isOn());

    QTest::mouseClick(button("formatClear"), Qt::LeftButton);
    EXPECT_TRUE(selected.isEmpty());
    EXPECT_FALSE(picker->chip(QStringLiteral("png"))->isOn());
    EXPECT_FALSE(count()->isVisible());
    EXPECT_FALSE(button("formatClear")->isEnabled());
}

TEST_F(FormatPickerTest, AddCustomCleansTheEntryOrKeepsTheField)
{
    const struct {
        const char *typed;
        QSet<QString> added; // empty: nothing added
        // An accepted entry empties the field; one that leaves nothing after cleaning stays
        // exactly as typed, blanks included.
        const char *fieldAfter;
    } cases[] = {
        {" .PSD ", set({"psd"}), ""},
        {"\tJpG\t", set({"jpg"}), ""},
        {"tar.gz", set({"tar.gz"}), ""},  // inner dots stay
        {".a.b.", set({"a.b"}), ""},
        {"Foo Bar", set({"foo bar"}), ""}, // inner spaces stay
        {"...", {}, "..."},
        {"   ", {}, "   "},
        {" . \t. ", {}, " . \t. "}, // dots and blanks at the ends go, in any mix
        {"pdf, .JPG;;tar.gz", set({"pdf", "jpg", "tar.gz"}), ""}, // a list, as vtl search --ext reads it
        {",;", {}, ",;"},
    };
    for (const auto &c : cases) {
        // The set is emptied without refresh(), so addCustom() has to start from what the getter
        // returns now; extensions remembered from the case before would show up in the comparison.
        selected.clear();
        writes = 0;
        picker->setCustom(QString::fromUtf8(c.typed));
        picker->addCustom();
        EXPECT_EQ(selected, c.added) << '"' << c.typed << '"';
        // A list is written in one go: "pdf, .JPG;;tar.gz" splits at the comma and the semicolons,
        // the empty piece between the two semicolons is dropped, and the three extensions arrive
        // in a single setter call. An entry that adds nothing must not call the setter at all.
        EXPECT_EQ(writes, c.added.isEmpty() ? 0 : 1) << '"' << c.typed << '"';
        EXPECT_EQ(picker->custom(), QString::fromUtf8(c.fieldAfter)) << '"' << c.typed << '"';
    }
}

TEST_F(FormatPickerTest, ReturnAndAddAddTheCustomExtension)
{
    EXPECT_FALSE(button("customAdd")->isEnabled());

    // Real key presses rather than setCustom(), so the Add button is seen following the field as
    // it is typed in.
    QTest::keyClicks(field(), QStringLiteral(".PSD "));
    EXPECT_TRUE(button("customAdd")->isEnabled());
    QTest::keyClick(field(), Qt::Key_Return);
    EXPECT_EQ(selected, set({"psd"}));
    // An offered extension shows as its chip.
    EXPECT_TRUE(picker->chip(QStringLiteral("psd"))->isOn());
    EXPECT_TRUE(field()->text().isEmpty());
    EXPECT_FALSE(button("customAdd")->isEnabled());

    // One that is not offered has a chip of its own among the custom ones;
    // it counts, and Clear removes it.
    EXPECT_EQ(button("customAdd")->text(), QStringLiteral("Add"));
    QTest::keyClicks(field(), QStringLiteral("blend"));
    QTest::mouseClick(button("customAdd"), Qt::LeftButton);
    EXPECT_EQ(selected, set({"psd", "blend"}));
    // chip() knows the offered extensions only; the others are reached through customChips().
    EXPECT_EQ(picker->chip(QStringLiteral("blend")), nullptr);
    ASSERT_EQ(picker->customChips().size(), 1);
    EXPECT_EQ(picker->customChips()[0]->key(), QStringLiteral("blend"));
    // The offered "psd" and the custom "blend" are counted together.
    EXPECT_EQ(count()->text(), QStringLiteral("2 selected"));
    QTest::mouseClick(button("formatClear"), Qt::LeftButton);
    EXPECT_TRUE(selected.isEmpty());
}

namespace {

// The names the engine finds in `index` for an extension list (empty text).
QSet<QString> engineNames(const vtl_index *index, const QByteArray &exts)
{
    // Zeroed first, so the extension list is the only condition set.
    vtl_query query{};
    // The query only borrows the bytes, which the caller's array keeps alive until the search is
    // over.
    query.exts = exts.constData();
    // The loop below reads as many ids as the search reports, so the buffer must hold every match;
    // the test's tree of eight files stays far below 100.
    std::vector<uint32_t> ids(100);
    const uint64_t n = vtl_index_search(index, &query, ids.data(), static_cast<int32_t>(ids.size()));
    QSet<QString> names;
    for (uint64_t i = 0; i < n; ++i)
        names.insert(QString::fromUtf8(vtl_index_name(index, ids[i])));
    return names;
}

// The names `vtl search --ext <typed>` prints for the index file `db`.
QSet<QString> cliNames(const QString &db, const QString &typed, int *exitCode)
{
    QProcess vtl;
    // The arguments go to the program as a list with no shell between, so "a;b" reaches it as one
    // argument and is not cut at the semicolon.
    vtl.start(QStringLiteral(VTL_CLI), {QStringLiteral("search"), QStringLiteral("--db"), db,
                                        QStringLiteral("--ext"), typed});
    vtl.waitForFinished(60000);
    *exitCode = vtl.exitCode();
    QSet<QString> names;
    // The output ends in a line break, which leaves an empty last piece to skip. Paths are cut
    // down to file names, because that is what engineNames() returns and the two sets are
    // compared.
    for (const QByteArray &line : vtl.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            names.insert(QFileInfo(QString::fromUtf8(line)).fileName());
    return names;
}

} // namespace

// The same typed text takes two ways to a search: through the picker, its set and joinExtensions()
// into the engine, and unchanged through the command line. Both must find the same files, which
// keeps the two readings of an extension list from drifting apart.
TEST_F(FormatPickerTest, CustomEntriesGiveChipsAndFindWhatVtlSearchFinds)
{
    QTemporaryDir tmp;
    const QString root = tmp.path() + QStringLiteral("/tree");
    QDir().mkpath(root);
    // The names are picked to tell rules apart: Big.PDF needs a match in any case, b.gz must not
    // be found by "tar.gz", and neither must the file named just "tar.gz", which has nothing
    // before its first dot. Only a.tar.gz is left for that entry.
    for (const char *name : {"doc.pdf", "Big.PDF", "a.tar.gz", "b.gz", "x.a", "y.b", "z.txt", "tar.gz"})
        QFile(root + u'/' + QLatin1String(name)).open(QIODevice::WriteOnly);
    const QByteArray rootBytes = QFile::encodeName(root);
    // Points into rootBytes, which therefore has to stay a named variable until the scan is done.
    const char *roots[] = {rootBytes.constData()};
    vtl_index *index = vtl_index_new();
    ASSERT_EQ(vtl_index_scan(index, roots, 1, nullptr, nullptr, nullptr), 0);
    const QString db = tmp.path() + QStringLiteral("/index.vtl");
    // The command line can only read a file, so the index in memory is saved and both sides search
    // the same records.
    ASSERT_EQ(vtl_index_save(index, QFile::encodeName(db).constData()), 0);

    const struct {
        const char *typed;
        QSet<QString> extensions; // the set afterwards; empty: nothing added
        QStringList customChips;
        QSet<QString> found;
    } cases[] = {
        {".PDF", set({"pdf"}), {}, set({"doc.pdf", "Big.PDF"})}, // an offered chip, no custom one
        {"tar.gz", set({"tar.gz"}), {"tar.gz"}, set({"a.tar.gz"})},
        {"  ", {}, {}, {}},
        {"a;b", set({"a", "b"}), {"a", "b"}, set({"x.a", "y.b"})},
        {"..", {}, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        selected.clear();
        // Here the refresh is needed, since the custom chips are compared and those of the case
        // before would still be standing.
        picker->refresh();
        picker->setCustom(QString::fromUtf8(c.typed));
        picker->addCustom();
        EXPECT_EQ(selected, c.extensions);
        QStringList chips;
        for (const Chip *chip : picker->customChips())
            chips << chip->key();
        EXPECT_EQ(chips, c.customChips);
        // With no extension added there is nothing to search for, so only the field is checked.
        if (c.extensions.isEmpty()) {
            EXPECT_EQ(picker->custom(), QString::fromUtf8(c.typed)); // the field keeps it
            continue;
        }
        const QSet<QString> found = engineNames(index, joinExtensions(selected));
        EXPECT_EQ(found, c.found);
        int exitCode = -1;
        // A statement of its own before the next check, because this call is what fills in the
        // exit code.
        EXPECT_EQ(cliNames(db, QString::fromUtf8(c.typed), &exitCode), found);
        EXPECT_EQ(exitCode, 0);
    }
    vtl_index_free(index);
}

TEST_F(FormatPickerTest, ACustomChipRemovesOnlyItsExtension)
{
    // "pdf" is an offered extension, so only two of the three get a custom chip.
    selected = set({"pdf", "tar.gz", "blend"});
    picker->refresh();
    // A QSet has no fixed order, yet the chips must come in a steady one: "blend" first, then
    // "tar.gz".
    const QList<Chip *> chips = picker->customChips();
    ASSERT_EQ(chips.size(), 2);
    EXPECT_EQ(chips[0]->text(), QStringLiteral(".blend ×"));
    EXPECT_TRUE(chips[0]->isVisible());
    QTest::mouseClick(chips[1], Qt::LeftButton);
    EXPECT_EQ(selected, set({"pdf", "blend"}));
    // The chips are asked for again after the click instead of using the old list, which still
    // holds the removed one.
    ASSERT_EQ(picker->customChips().size(), 1);
    EXPECT_EQ(picker->customChips()[0]->key(), QStringLiteral("blend"));
    QTest::mouseClick(picker->customChips()[0], Qt::LeftButton);
    EXPECT_EQ(selected, set({"pdf"}));
    EXPECT_TRUE(picker->customChips().isEmpty());
    // With the last custom chip gone its whole row is hidden, not left as an empty strip.
    EXPECT_FALSE(picker->findChild<QWidget *>(QStringLiteral("customChips"))->isVisible());
}

TEST_F(FormatPickerTest, TheGroupsScrollNoFurtherThanTheirLastChip)
{
    auto *scroll = picker->findChild<QScrollArea *>(QStringLiteral("formatGroups"));
    ASSERT_NE(scroll, nullptr);
    QWidget *content = scroll->widget();
    // Measured over every chip in the content's own coordinates, so the result depends neither on
    // the order of the children nor on the scroll position.
    int lastBottom = 0;
    for (const Chip *chip : content->findChildren<Chip *>())
        lastBottom = std::max(lastBottom, chip->mapTo(content, QPoint(0, chip->height())).y());
    // If everything fitted without scrolling, the space left below would prove nothing.
    ASSERT_GT(lastBottom, scroll->viewport()->height()); // it does scroll
    // Below the last chip: the 2-point margin, nothing more.
    EXPECT_LE(content->height() - lastBottom, 2);
    // A negative gap would mean the last chip is cut off at the bottom.
    EXPECT_GE(content->height() - lastBottom, 0);
}

TEST_F(FormatPickerTest, ShowsChangesMadeElsewhereOnRefresh)
{
    // Assigned behind the picker's back; it learns of this only when refresh() reads the getter
    // again.
    selected = set({"mp3", "x"});
    picker->refresh();
    EXPECT_TRUE(picker->chip(QStringLiteral("mp3"))->isOn());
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
    // chip() returns a single chip per extension and would hide a double, so the total is compared
    // too. Nothing is selected here, so no custom chip adds to it.
    EXPECT_EQ(picker->findChildren<Chip *>().size(), offered);
}

// With gaps of 6, n columns need 62n + 6(n - 1), so the count is (width + 6) / 68 rounded down,
// but at least 1. A width of 129 gives 135 / 68 and so 1, 130 gives exactly 2, 333 gives 339 / 68
// and so 4, and 334 gives exactly 5; width 0 is raised to 1.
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
    // Seven chips in two columns make four rows, the last one half empty.
    for (int i = 0; i < 7; ++i)
        grid.addChip(FormatPicker::newChip(QStringLiteral("e%1").arg(i)));
    grid.resize(130, grid.heightForWidth(130));
    // Qt holds back the resize event of a hidden widget until it is shown, so the positions are
    // read after this.
    grid.show();
    EXPECT_EQ(grid.heightForWidth(130), 4 * 21 + 3 * 6);
    const auto chips = grid.findChildren<Chip *>();
    // The second column starts at 62 + 6 = 68 and the second row at 21 + 6 = 27.
    EXPECT_EQ(chips[0]->geometry(), QRect(0, 0, 62, 21));
    EXPECT_EQ(chips[1]->geometry(), QRect(68, 0, 62, 21));
    EXPECT_EQ(chips[2]->geometry(), QRect(0, 27, 62, 21));
}
