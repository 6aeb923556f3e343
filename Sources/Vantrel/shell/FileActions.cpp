#include "shell/FileActions.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QProcess>
#include <QThreadPool>
#include <QUrl>

#include <memory>

namespace FileActions {

namespace {

constexpr char kFileManagerService[] = "org.freedesktop.FileManager1";
constexpr char kFileManagerPath[] = "/org/freedesktop/FileManager1";
constexpr char kFileManagerInterface[] = "org.freedesktop.FileManager1";
// How long the file manager may take to answer (it may be started for the
// call) before the folder is opened instead.
constexpr int kRevealTimeoutMs = 5000;

void openParentFolder(const QString &path)
{
    const QString folder = parentFolder(path);
    if (QFileInfo(folder).isDir())
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

} // namespace

QString parentFolder(const QString &path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    if (slash <= 0)
        return QStringLiteral("/");
    return trimmed.left(slash);
}

namespace {

Opener &testOpener()
{
    static Opener opener;
    return opener;
}

} // namespace

void setOpenerForTesting(Opener opener)
{
    testOpener() = std::move(opener);
}

void open(const QString &path, QObject *context, std::function<void()> failed)
{
    const bool hasContext = context != nullptr;
    auto done = [guard = QPointer<QObject>(context), hasContext, failed = std::move(failed)](bool opened) {
        if (!opened && failed && (!hasContext || guard))
            failed();
    };
    if (testOpener()) {
        testOpener()(path, std::move(done));
        return;
    }
    // xdg-open hands the file to the desktop's opener (gio, kde-open, ...)
    // and ends with a non-zero status when nothing opens it. It may also
    // wait for the application it started: the process is left to end on
    // its own.
    auto *opener = new QProcess;
    opener->setProgram(QStringLiteral("xdg-open"));
    opener->setArguments({path});
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    auto report = std::make_shared<decltype(done)>(std::move(done));
    QObject::connect(opener, &QProcess::finished, opener, [opener, report](int code, QProcess::ExitStatus status) {
        (*report)(status == QProcess::NormalExit && code == 0);
        opener->deleteLater();
    });
    QObject::connect(opener, &QProcess::errorOccurred, opener, [opener, report](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        (*report)(false);
        opener->deleteLater();
    });
    opener->start();
}

void reveal(const QString &path)
{
    reveal(path, QDBusConnection::sessionBus());
}

void reveal(const QString &path, const QDBusConnection &bus)
{
    if (!bus.isConnected()) {
        openParentFolder(path);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kFileManagerService),
                                                       QLatin1String(kFileManagerPath),
                                                       QLatin1String(kFileManagerInterface), QStringLiteral("ShowItems"));
    // The items as file URIs, and no start-up notification id.
    call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kRevealTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [path](QDBusPendingCallWatcher *w) {
        // No file manager on the bus (or it failed): the folder instead.
        if (w->isError())
            openParentFolder(path);
        w->deleteLater();
    });
}

void copyPath(const QString &path)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(path);
}

void moveToTrash(const QString &path, QObject *context, std::function<void(bool)> done)
{
    QPointer<QObject> target(context);
    const bool report = context && done;
    QThreadPool::globalInstance()->start([path, target, report, done = std::move(done)] {
        const bool ok = QFile::moveToTrash(path);
        // The context is looked at on the GUI thread only.
        if (report) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [target, done, ok] {
                    if (target)
                        done(ok);
                },
                Qt::QueuedConnection);
        }
    });
}

} // namespace FileActions
