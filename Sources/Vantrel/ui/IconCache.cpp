/*
 * Maps a search hit to an icon through a string key, so hits with equal keys share one theme
 * lookup. On a miss, icon() hands lookup() the extension cut from the key, which goes through the
 * MIME database to a theme icon name, with the generic icon as fallback. Fallbacks are cached too,
 * so the theme must be set up first.
 */
#include "ui/IconCache.h"

#include <QMimeDatabase>
#include <QStandardPaths>

#include <algorithm>

IconCache &IconCache::shared()
{
    // Never deleted, so no icon is destroyed during static destruction at exit.
    static IconCache *const instance = new IconCache;
    return *instance;
}

QString IconCache::pathExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0) // no dot, or a hidden file's leading dot
        return {};
    return name.mid(dot + 1);
}

QString IconCache::key(const SearchHit &hit)
{
    // Cannot clash with a file's key, which starts with a dot: "Photo.JPG" gives ".jpg".
    if (hit.isDir)
        return QStringLiteral("/dir");
    return u'.' + pathExtension(hit.name).toLower();
}

QString IconCache::folderIconName()
{
    return QStringLiteral("folder");
}

QString IconCache::genericIconName()
{
    return QStringLiteral("application-x-generic");
}

QIcon IconCache::icon(const SearchHit &hit)
{
    const QString k = key(hit);
    const auto found = cache.constFind(k);
    if (found != cache.cend())
        return *found;
    // Cuts the leading dot; for a directory the rest is ignored.
    const QIcon made = lookup(hit, k.mid(1));
    cache.insert(k, made);
    return made;
}

QIcon IconCache::lookup(const SearchHit &hit, const QString &ext)
{
    if (hit.isDir)
        return QIcon::fromTheme(folderIconName());

    const QIcon generic = QIcon::fromTheme(genericIconName());
    // `ext` comes from the key, where it was lower-cased; "/dir" never gets
    // here.
    if (ext.isEmpty())
        return generic;

    static const QMimeDatabase mimeDb;
    // The made-up name, such as "x.pdf", is matched by extension alone.
    const QMimeType type = mimeDb.mimeTypeForFile(QStringLiteral("x.") + ext, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return generic;
    // The specific icon is tried before the generic one of its family.
    for (const QString &name : {type.iconName(), type.genericIconName()}) {
        if (!name.isEmpty() && QIcon::hasThemeIcon(name))
            return QIcon::fromTheme(name);
    }
    return generic;
}

void ensureIconTheme()
{
    // Some platforms (offscreen, minimal) look for themes only in the
    // program's resources: add the desktop's icon folders.
    QStringList paths = QIcon::themeSearchPaths();
    // A leading colon marks a Qt resource path.
    const bool onDisk = std::any_of(paths.cbegin(), paths.cend(),
                                    [](const QString &p) { return !p.startsWith(u':'); });
    if (!onDisk) {
        paths += QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                           QStandardPaths::LocateDirectory);
        QIcon::setThemeSearchPaths(paths);
    }

    const QString current = QIcon::themeName();
    if (current.isEmpty() || current == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
}
