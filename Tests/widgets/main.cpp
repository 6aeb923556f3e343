// The widget tests' entry point: the application object of the program (its
// style and palette), private home, data and configuration folders, and a
// small indexed fixture tree, so the index service never scans the real
// disk.

#include "IndexFile.h"
#include "PrivateHome.h"
#include "service/IndexStore.h"
#include "ui/VantrelApp.h"
#include "support.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

QString gFixture;
quint64 gRecords = 0;

void touch(const QString &path)
{
    QDir().mkpath(path.left(path.lastIndexOf(u'/')));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
}

} // namespace

namespace widgettest {
QString fixtureTree() { return gFixture; }
quint64 fixtureRecords() { return gRecords; }
} // namespace widgettest

int main(int argc, char **argv)
{
    const std::string root = testsupport::usePrivateHome("vantrel-widget-tests");
    if (root.empty())
        return 2;
    setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    // No session bus: nothing reaches a real file manager or tray, and
    // nothing starts a bus daemon for the tests.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + root + "/no-session-bus").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The demonstration variables of a developer's shell must not leak in.
    for (const char *name : {"VTL_DEMO_W", "VTL_DEMO_QUERY", "VTL_DEMO_FORMAT", "VTL_DEMO_PANEL",
                             "VTL_DEMO_SETTINGS", "VTL_DEMO_PERM", "LANGUAGE", "LC_ALL", "LC_MESSAGES"})
        unsetenv(name);
    setenv("LANG", "C.UTF-8", 1);

    ::testing::InitGoogleTest(&argc, argv);
    VantrelApp app(argc, argv);

    gFixture = QString::fromStdString(root) + QStringLiteral("/tree");
    for (const char *name : {"Documents/invoice-2024.pdf", "Documents/Invoice-March.PDF", "Documents/notes.md",
                             "Pictures/invoice-scan.png", "Projects/Makefile", "Projects/Reports.v2/a.txt"})
        touch(gFixture + u'/' + QLatin1String(name));
    {
        QSettings settings(QStringLiteral("Vantrel"), QStringLiteral("Vantrel"));
        settings.setValue(QStringLiteral("indexRoots"), QStringList{gFixture});
        settings.setValue(QStringLiteral("vtl.lang"), QStringLiteral("en"));
        settings.setValue(QStringLiteral("vtl.langPicked"), true);
    }
    const testsupport::WrittenIndex index = testsupport::writeIndexFile(IndexStore::indexURL(), {gFixture});
    if (!index.saved)
        return 2;
    gRecords = index.records;

    return RUN_ALL_TESTS();
}
