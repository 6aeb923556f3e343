#pragma once

// Index files for tests and benchmarks, written by the engine from real
// trees on disk (as `vtl index` writes them).

#include <QString>
#include <QStringList>

namespace testsupport {

// What writeIndexFile wrote.
struct WrittenIndex {
    bool saved = false;  // the scan ran and the file was written
    quint64 records = 0; // every entry, files and folders
    quint64 folders = 0; // the folder entries among them
};

// Scans `roots` with the engine and saves the index as `file`, making its
// folder first.
WrittenIndex writeIndexFile(const QString &file, const QStringList &roots);

} // namespace testsupport
