#pragma once

// Shared fixture of the IndexStore tests: a private IndexStore per test, a
// temporary tree to index, the index file and scan log in the private data
// folder that main.cpp set up, and the system-log lines the service wrote.

#include "IndexFile.h"
#include "IndexStoreTesting.h"
#include "service/IndexStore.h"
#include "platform/SystemLog.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace servicetest {

// Generous bound for anything asynchronous; tests wait on conditions, and
// this only ends a wait that will never succeed.
constexpr int kWaitMs = 60000;

// Captures the system-log lines the service writes.
class SystemLogCapture {
public:
    SystemLogCapture();
    ~SystemLogCapture();
    std::vector<std::string> lines() const;
    bool contains(const std::string &line) const;
};

// Creates `count` empty files name0000.txt ... in `dir` (created if needed).
void makeFiles(const QString &dir, int count, const QString &prefix = QStringLiteral("file"),
               const QString &suffix = QStringLiteral(".txt"));

// Writes `data` to `path`, creating its folder.
void writeFile(const QString &path, const QByteArray &data = {});

// Sets a file's modification time to `secondsAgo` seconds before now.
void setAge(const QString &path, qint64 secondsAgo);

// The scan log's lines (without line feeds); empty when there is none.
QStringList scanLogLines();

// The data folder of the service ($XDG_DATA_HOME/Vantrel).
QString dataFolder();

// Moves the calling thread (the process's main thread, whose view
// /proc/self/mountinfo shows) into a mount namespace of its own whose
// mounts do not propagate back, so a test can mount and unmount without
// touching the machine. False (with the reason in `why`) when the process
// may not: tests then skip.
bool enterPrivateMountNamespace(std::string &why);

// Bind-mounts `source` on `target`; false on failure.
bool bindMount(const QString &source, const QString &target);
bool unmount(const QString &target);

// Runs `task` on a thread of its own without the capabilities that let root
// read any folder (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH), so folders
// without read permission are closed to it as to any user.
void withoutReadOverride(const std::function<void()> &task);

// Drops or restores those two capabilities for the calling thread only.
void setReadOverride(bool on);

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Sets the settings' "indexRoots" to `roots`.
    static void setRoots(const QStringList &roots);

    // Waits for the running rebuild (if any) to finish.
    bool waitIdle();
    // A fresh service over an empty data folder (the settings stay).
    void restart();
    // bootstrap() or rebuild() and then waitIdle().
    void rebuildAndWait();

    // Runs a search right away and waits until its result has reached the
    // GUI thread (and was published, unless superseded).
    void searchAndWait(const SearchOptions &options);

    QString tree(const QString &sub = {}) const { return tmp.path() + QLatin1Char('/') + sub; }

    QTemporaryDir tmp;
    IndexStore *store = nullptr;
    SystemLogCapture *syslogLines = nullptr;
};

// Names of the published properties in the order their NOTIFY signals fire.
class SignalOrder {
public:
    explicit SignalOrder(IndexStore &store);
    QStringList names;
};

} // namespace servicetest
