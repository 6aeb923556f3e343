#include "platform/Settings.h"

#include <QDir>
#include <QSettings>

namespace {

const QString kIndexRoots = QStringLiteral("indexRoots");
const QString kLanguage = QStringLiteral("vtl.lang");
const QString kLanguagePicked = QStringLiteral("vtl.langPicked");
const QString kFdaAsked = QStringLiteral("vtl.fdaAsked");
const QString kHotKey = QStringLiteral("vtl.hotkey");
const QString kDemoWidth = QStringLiteral("vtl.demoW");
const QString kDemoQuery = QStringLiteral("vtl.demoQuery");

// A settings object of its own for each read and write, as the file is
// read rarely.
QSettings file() { return QSettings(QStringLiteral("Vantrel"), QStringLiteral("Vantrel")); }

QVariant read(const QString &key) { return file().value(key); }

void write(const QString &key, const QVariant &value)
{
    QSettings settings = file();
    settings.setValue(key, value);
    settings.sync();
}

// Roots as the scan takes them: absolute (a relative one, as a hand-edited
// file may hold, is taken from the home folder), without doubled slashes,
// "." or ".." parts or a trailing slash ("/" stays "/"). A root spelled
// "~/.cache/" would otherwise lose the skip-rule exemption that "~/.cache"
// has. Empty entries stay as they are (the scan passes over them).
QStringList normalisedRoots(QStringList roots)
{
    for (QString &root : roots) {
        if (!root.isEmpty())
            root = QDir::cleanPath(QDir::home().absoluteFilePath(root));
    }
    return roots;
}

} // namespace

QStringList Settings::indexRoots()
{
    const QVariant stored = read(kIndexRoots);
    const QStringList wholeSystem{QStringLiteral("/")};

    QStringList roots;
    switch (stored.typeId()) {
    case QMetaType::QStringList:
        roots = stored.toStringList();
        break;
    case QMetaType::QVariantList:
        for (const QVariant &item : stored.toList()) {
            if (item.typeId() != QMetaType::QString)
                return wholeSystem;
            roots.append(item.toString());
        }
        break;
    case QMetaType::QString:
        // The settings file cannot tell a list of one folder from a plain
        // string: it reads such a list back as the string.
        roots.append(stored.toString());
        break;
    default:
        return wholeSystem;
    }
    return roots.isEmpty() ? wholeSystem : normalisedRoots(roots);
}

void Settings::setIndexRoots(const QStringList &roots)
{
    write(kIndexRoots, QVariant(normalisedRoots(roots)));
}

QString Settings::language()
{
    // The language is read for every text shown: through a reader kept per
    // thread (a QSettings object must not be used by two threads at a
    // time), which saves re-opening the file on every lookup.
    thread_local const QSettings reader(QStringLiteral("Vantrel"), QStringLiteral("Vantrel"));
    return reader.value(kLanguage).toString();
}

void Settings::setLanguage(const QString &code) { write(kLanguage, code); }

bool Settings::languagePicked() { return read(kLanguagePicked).toBool(); }

void Settings::setLanguagePicked(bool picked) { write(kLanguagePicked, picked); }

bool Settings::fdaAsked() { return read(kFdaAsked).toBool(); }

void Settings::setFdaAsked(bool asked) { write(kFdaAsked, asked); }

QString Settings::hotKey()
{
    const QVariant stored = read(kHotKey);
    return stored.typeId() == QMetaType::QString ? stored.toString() : QString();
}

void Settings::setHotKey(const QString &sequence) { write(kHotKey, sequence); }

QVariant Settings::demoWidth() { return read(kDemoWidth); }

std::optional<QString> Settings::demoQuery()
{
    const QVariant stored = read(kDemoQuery);
    if (stored.typeId() != QMetaType::QString)
        return std::nullopt;
    return stored.toString();
}
