#pragma once

// What the results table does with a file: open it with its default
// application, show it in the file manager, put its path on the clipboard,
// move it to the trash.
//
// Each action is asked for and its result ignored. A path that no longer
// exists opens nothing, reveals nothing visible and trashes nothing, and
// none of them reports it. All but the trash's worker run on the GUI thread
// and return at once.

#include <QString>

#include <functional>

class QDBusConnection;
class QObject;

namespace FileActions {

// Opens `path` with the desktop's default application for it: xdg-open,
// run in the background. When it cannot be started or reports that it
// failed (no application for the file's type, the file gone), `failed` runs
// on the GUI thread, unless `context` is gone by then.
void open(const QString &path, QObject *context = nullptr, std::function<void()> failed = {});

// What open() hands a path to instead of xdg-open (tests): it calls `done`
// with whether the file was opened. An empty opener restores xdg-open.
using Opener = std::function<void(const QString &path, std::function<void(bool opened)> done)>;
void setOpenerForTesting(Opener opener);

// Asks the file manager to show `path` selected: ShowItems of
// org.freedesktop.FileManager1 on the session bus. When there is no
// session bus or no file manager answers, opens the folder that holds
// `path` instead (when that folder exists).
void reveal(const QString &path);
// The same on the bus `bus`.
void reveal(const QString &path, const QDBusConnection &bus);

// Replaces the clipboard's contents with `path` as plain text (the path
// itself, not a file URL).
void copyPath(const QString &path);

// Moves `path` to the user's trash (the freedesktop trash, through
// QFile::moveToTrash) on a worker thread; asks for no confirmation. When
// `done` and `context` are given, `done` runs afterwards with the result on
// the GUI thread, unless `context` is gone by then.
void moveToTrash(const QString &path, QObject *context = nullptr, std::function<void(bool)> done = {});

// The folder opened when no file manager answers: `path` without its last
// component ("/" for a top-level entry).
QString parentFolder(const QString &path);

} // namespace FileActions
