// `vtl search` answered by a running store over the search socket: for a
// table of queries and options, the command prints the same bytes, says the
// same on stderr and exits alike whether the store answers or the index
// file is searched; a query about another index file is left to that file.

#include "test_indexstore_support.h"

#include <QFile>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace {

using namespace servicetest;

struct Printed {
    int rc = -1;
    std::string out, err;
    bool operator==(const Printed &) const = default;
};

std::string slurp(const QString &file)
{
    std::ifstream in(QFile::encodeName(file).toStdString(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Queries : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        writeFile(tree(QStringLiteral("s/report.pdf")), QByteArray(5000, 'x'));
        writeFile(tree(QStringLiteral("s/Report final.PDF")), QByteArray(12, 'x'));
        writeFile(tree(QStringLiteral("s/notes.txt")), QByteArray("12345"));
        writeFile(tree(QStringLiteral("s/old report.txt")));
        setAge(tree(QStringLiteral("s/old report.txt")), 3 * 86400);
        writeFile(tree(QStringLiteral("s/reports/q1.xlsx")), QByteArray(300, 'x'));
        writeFile(tree(QStringLiteral("s/archive.tar.gz")), QByteArray(40, 'x'));
        // Names a terminal must not get raw: a line feed and an escape.
        writeFile(tree(QStringLiteral("s/two\nlines.txt")));
        writeFile(tree(QStringLiteral("s/esc\x1b[2Jreport")));
        makeFiles(tree(QStringLiteral("s/bulk")), 700, QStringLiteral("bulk"), QStringLiteral(".dat"));
        setRoots({tree(QStringLiteral("s"))});
        store->bootstrap();
        ASSERT_TRUE(waitIdle());
        ASSERT_TRUE(store->ready());
        ASSERT_TRUE(QFile::exists(IndexStore::indexURL()));

        ASSERT_TRUE(QDir().mkpath(tree(QStringLiteral("run"))));
        ASSERT_TRUE(QDir().mkpath(tree(QStringLiteral("none"))));
        ASSERT_TRUE(store->serveQueries(tree(QStringLiteral("run/vantrel-search.socket"))));
    }

    // Runs `vtl search ARGS` through bash with the store's runtime folder
    // (`asking`) or one where nobody listens; `pipe` follows the command.
    Printed vtl(bool asking, const QString &args, const QString &pipe = QStringLiteral("cat"))
    {
        const QString out = tree(QStringLiteral("out")), err = tree(QStringLiteral("err"));
        const QString script = QStringLiteral("XDG_RUNTIME_DIR='%1' '%2' search %3 2>'%4' | %5 >'%6'; exit ${PIPESTATUS[0]}")
                                   .arg(tree(asking ? QStringLiteral("run") : QStringLiteral("none")),
                                        QStringLiteral(VTL_BINARY), args, err, pipe, out);
        const std::string cmd = "bash -c " + quoted(script.toStdString());
        const int status = std::system(cmd.c_str());
        Printed p;
        p.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        p.out = slurp(out);
        p.err = slurp(err);
        return p;
    }

    static std::string quoted(const std::string &s)
    {
        std::string q = "'";
        for (char c : s)
            q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    }
};

TEST_F(Queries, TheSocketAndTheFileGiveTheSameBytes)
{
    const QString db = QStringLiteral("--db '") + IndexStore::indexURL() + QStringLiteral("' ");
    struct Case {
        const char *args;
        const char *pipe;
    } cases[] = {
        {"report", "cat"},
        {"''", "cat"},
        {"REPORT txt", "cat"},
        {"--sort name report", "cat"},
        {"--sort path --desc report", "cat"},
        {"--sort size --desc --limit 3 ''  --files --ext dat,pdf,txt", "cat"},
        {"--sort mtime e", "cat"},
        {"--mode wildcard 'rep*'", "cat"},
        {"--mode wildcard '*/reports/*'", "cat"},
        {"--mode fuzzy rpt", "cat"},
        {"--dirs rep", "cat"},
        {"--files --ext .PDF ''", "cat"},
        {"--ext tar.gz a", "cat"},
        {"--min-size 10 --max-size 1k e", "cat"},
        {"--since 1 report", "cat"},
        {"--limit 1 bulk", "cat"},
        {"--limit 4000 bulk", "cat"},
        {"--limit 5000 --sort name --desc bulk", "cat"},
        {"--count bulk", "cat"},
        {"--count --limit 10 bulk", "cat"},
        {"-0 e", "cat"},
        {"--null lines", "cat"},
        {"a b c d e f g h i j", "cat"},
        {"nothing-is-called-this", "cat"},
        // A reader that goes away after a few bytes.
        {"bulk", "head -c 100"},
        {"-0 --limit 4000 bulk", "head -c 1"},
    };
    quint64 served = store->queriesServed();
    for (const Case &c : cases) {
        for (const QString &prefix : {db, QString()}) { // --db given, and the default file
            const QString args = prefix + QString::fromUtf8(c.args);
            const Printed file = vtl(false, args, QString::fromUtf8(c.pipe));
            const Printed asked = vtl(true, args, QString::fromUtf8(c.pipe));
            EXPECT_EQ(asked.rc, file.rc) << c.args;
            EXPECT_EQ(asked.out, file.out) << c.args;
            EXPECT_EQ(asked.err, file.err) << c.args;
            EXPECT_EQ(store->queriesServed(), ++served) << c.args << ": not answered by the store";
        }
    }
    // Some cases must have printed something for the comparison to count.
    EXPECT_NE(vtl(true, db + QStringLiteral("report")).out, "");
}

TEST_F(Queries, AnotherIndexFileIsLeftToTheFile)
{
    // A copy of the store's file: same records, another file.
    const QString copy = tree(QStringLiteral("copy.vtl"));
    ASSERT_TRUE(QFile::copy(IndexStore::indexURL(), copy));
    const quint64 served = store->queriesServed();
    const QString args = QStringLiteral("--db '") + copy + QStringLiteral("' report");
    const Printed file = vtl(false, args);
    EXPECT_NE(file.out, "");
    EXPECT_EQ(vtl(true, args), file);
    EXPECT_EQ(store->queriesServed(), served + 1); // asked, and declined

    // A missing --db file is not the store's either: the file's error.
    const QString missing = QStringLiteral("--db '") + tree(QStringLiteral("missing.vtl")) + QStringLiteral("' report");
    const Printed gone = vtl(true, missing);
    EXPECT_EQ(gone, vtl(false, missing));
    EXPECT_EQ(gone.rc, 3);
}

TEST_F(Queries, AStoppedStoreLeavesTheSocketToTheNextOne)
{
    const QString socket = tree(QStringLiteral("run/vantrel-search.socket"));
    store->stopServingQueries();
    EXPECT_FALSE(QFile::exists(socket));
    const Printed file = vtl(false, QStringLiteral("report"));
    EXPECT_EQ(vtl(true, QStringLiteral("report")), file);
    EXPECT_TRUE(store->serveQueries(socket));
    EXPECT_EQ(vtl(true, QStringLiteral("report")), file);
    EXPECT_EQ(store->queriesServed(), 1u);
}

} // namespace
