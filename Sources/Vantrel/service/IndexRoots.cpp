/*
 * Reduces root lists to one plain-text form, without consulting the disk, so configured roots and
 * those read back from an index compare equal.
 */
#include "service/IndexRoots.h"

#include <QFile>
#include <QSet>

namespace indexroots {

QStringList asScanned(const QStringList &roots)
{
    QStringList out;
    for (QString root : roots) {
        if (root.isEmpty())
            continue;
        // Repeated slashes go too: "/home//" becomes "/home", while "//" stops at "/".
        while (root.size() > 1 && root.endsWith(u'/'))
            root.chop(1);
        out.append(root);
    }
    return out;
}

QStringList ofIndex(const vtl_index *index)
{
    QStringList out;
    const uint64_t folders = vtl_index_dir_count(index);
    for (uint64_t d = 0; d < folders; ++d) {
        if (vtl_index_dir_is_root(index, d))
            out.append(QFile::decodeName(vtl_index_dir_path(index, d)));
    }
    return out;
}

bool same(const QStringList &a, const QStringList &b)
{
    const QStringList x = asScanned(a);
    const QStringList y = asScanned(b);
    // Sets make {"/a/", "/b"} equal {"/b", "/a", "/a"}; "/a/../b" still differs from "/b".
    return QSet<QString>(x.cbegin(), x.cend()) == QSet<QString>(y.cbegin(), y.cend());
}

} // namespace indexroots
