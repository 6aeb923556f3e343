#include "shell/Autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace Autostart {

namespace {

// A program path as an Exec= argument: quoted, with the characters the
// desktop entry format reserves inside quotes escaped.
QString quotedArgument(const QString &path)
{
    QString escaped;
    for (QChar c : path) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            escaped += u'\\';
        escaped += c;
    }
    // A backslash in the file is itself escaped once more ("\\\\").
    escaped.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    escaped.replace(QStringLiteral("%"), QStringLiteral("%%"));
    return u'"' + escaped + u'"';
}

} // namespace

QString entryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/autostart/org.vantrel.Vantrel.desktop");
}

bool enabled() { return QFile::exists(entryPath()); }

QString entryText(const QString &program)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Vantrel\n"
                          "Comment=Find files and folders by name as you type\n"
                          "Exec=%1 --hidden\n"
                          "Icon=org.vantrel.Vantrel\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(quotedArgument(program));
}

bool setEnabled(bool on, const QString &program)
{
    const QString path = entryPath();
    if (!on)
        return !QFile::exists(path) || QFile::remove(path);
    // One line per key: a line break in the path would end the Exec line.
    if (program.isEmpty() || program.contains(u'\n') || program.contains(u'\r'))
        return false;
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(entryText(program).toUtf8());
    return file.commit();
}

} // namespace Autostart
