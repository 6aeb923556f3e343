#include "service/DiskProbe.h"
#include "service/IndexStore.h"
#include "service/StoreCore.h"
#include "platform/Volumes.h"

#include "vtl_core.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <dirent.h>

namespace {

// True when every entry of the folder could be read; an empty folder
// counts, a missing one or anything else than a folder does not.
bool canList(const QString &path)
{
    DIR *dir = ::opendir(QFile::encodeName(path).constData());
    if (!dir)
        return false;
    for (;;) {
        errno = 0;
        if (!::readdir(dir))
            break;
    }
    const bool complete = errno == 0;
    ::closedir(dir);
    return complete;
}

// The user's personal folder `which` (the engine's numbering) under the name
// xdg-user-dirs gives it, the same folder the scan probes; the English name
// in the home folder when the engine has none.
QString personalFolder(int32_t which, const QString &home, const char *english)
{
    char buf[4096];
    const int32_t n = vtl_personal_dir(which, buf, sizeof buf);
    if (n > 0)
        return QFile::decodeName(QByteArray(buf, n));
    return home + u'/' + QLatin1String(english);
}

} // namespace

QList<FolderAccess> DiskProbe::run()
{
    const QString home = QDir::homePath();
    QStringList folders{personalFolder(0, home, "Desktop"), personalFolder(1, home, "Documents"),
                        personalFolder(2, home, "Downloads")};
    // The system volume is readable by every program; the rest may not be.
    for (const QString &volume : Volumes::mountedVolumes()) {
        if (volume == QStringLiteral("/") || volume.startsWith(QStringLiteral("/System/Volumes")))
            continue;
        folders.append(volume);
    }

    QList<FolderAccess> result;
    result.reserve(folders.size());
    for (const QString &folder : folders)
        result.append(FolderAccess{folder, canList(folder)});
    return result;
}

DiskProbe::DiskProbe(IndexStore &store, StoreCore &core) : store_(store), core_(core) {}

void DiskProbe::start(std::function<void(const QList<FolderAccess> &)> done)
{
    probeQ_.async([this, done = std::move(done)] {
        QList<FolderAccess> result = run();
        core_.mainQ->post([this, result = std::move(result), done] {
            store_.setFolderAccess(result);
            if (done)
                done(result);
        });
    });
}

void DiskProbe::shutdown() { probeQ_.shutdown(); }
