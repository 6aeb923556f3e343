/*
 * Scans real folders with the engine and saves the result as an index file, reporting success and
 * the record counts.
 */
#include "IndexFile.h"

#include <vtl_core.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <vector>

namespace testsupport {

WrittenIndex writeIndexFile(const QString &file, const QStringList &roots)
{
    // `paths` borrows pointers into these arrays, so they must live until the scan returns.
    std::vector<QByteArray> bytes;
    for (const QString &root : roots)
        bytes.push_back(QFile::encodeName(root));
    std::vector<const char *> paths;
    for (const QByteArray &b : bytes)
        paths.push_back(b.constData());

    WrittenIndex written;
    vtl_index *idx = vtl_index_new();
    if (!idx)
        return written;
    const bool scanned = vtl_index_scan(idx, paths.data(), static_cast<int32_t>(paths.size()), nullptr, nullptr,
                                        nullptr) == 0;
    written.records = vtl_index_count(idx);
    written.folders = vtl_index_dir_count(idx);
    QDir().mkpath(QFileInfo(file).absolutePath());
    // A failed scan skips the save; `saved` is then false though the counts are filled in.
    written.saved = scanned && vtl_index_save(idx, QFile::encodeName(file).constData()) == 0;
    vtl_index_free(idx);
    return written;
}

} // namespace testsupport
