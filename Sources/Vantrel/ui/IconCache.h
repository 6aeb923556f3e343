#pragma once

// File-type icons for result rows, one per extension.
//
// The icon depends only on the hit's key: "/dir" for every directory,
// otherwise "." and the lower-cased extension of the name ("." alone when the
// name has none). Icons come from the shared MIME database and the icon
// theme; the file itself is never read. Entries are never removed or
// replaced. GUI thread only: there is no lock.

#include "service/SearchTypes.h"

#include <QHash>
#include <QIcon>
#include <QString>

class IconCache {
public:
    static IconCache &shared();

    // The icon of `hit`'s key, looked up once per key.
    QIcon icon(const SearchHit &hit);

    // The cache key of a hit.
    static QString key(const SearchHit &hit);

    // The extension of a file name as the key uses it: the part after the
    // last dot, "" when there is no dot, when the only dot starts the name
    // (".profile") or when the name ends with the dot. Not lower-cased.
    static QString pathExtension(const QString &name);

    // The icon-theme names behind the three kinds of key.
    static QString folderIconName();
    static QString genericIconName();

    // The keys cached so far (tests).
    QStringList keys() const { return cache.keys(); }

private:
    IconCache() = default;
    static QIcon lookup(const SearchHit &hit, const QString &ext);

    QHash<QString, QIcon> cache;
};

// Makes sure an icon theme is in use: when the desktop names none (a bare X11
// session, the offscreen platform), the installed Adwaita theme. Call once
// before the first icon is asked for.
void ensureIconTheme();
