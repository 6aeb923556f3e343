/*
 * Builds search hits and restores environment variables and settings after a test. Both guards
 * keep the earlier value in an optional, left empty when there was none, and the destructor writes
 * it back or removes the entry. Guards nested on one name must end in reverse order.
 */
#include "support.h"

#include <QSettings>

#include <cstdlib>

namespace widgettest {

SearchHit hit(quint32 id, const QString &name, const QString &path, bool isDir)
{
    SearchHit h;
    h.id = id;
    h.name = name;
    // Without a path, the name "a.txt" gives "/fixture/a.txt".
    h.path = path.isEmpty() ? QStringLiteral("/fixture/") + name : path;
    h.isDir = isDir;
    return h;
}

EnvGuard::EnvGuard(const char *name, const std::optional<QByteArray> &value) : name_(name)
{
    if (qEnvironmentVariableIsSet(name))
        old_ = qgetenv(name);
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

EnvGuard::~EnvGuard()
{
    if (old_)
        qputenv(name_.constData(), *old_);
    else
        qunsetenv(name_.constData());
}

namespace {
QSettings settings()
{
    return QSettings(QStringLiteral("Vantrel"), QStringLiteral("Vantrel"));
}
} // namespace

SettingGuard::SettingGuard(const QString &key, const std::optional<QVariant> &value) : key_(key)
{
    QSettings s = settings();
    if (s.contains(key))
        old_ = s.value(key);
    if (value)
        s.setValue(key, *value);
    else
        s.remove(key);
}

SettingGuard::~SettingGuard()
{
    QSettings s = settings();
    if (old_)
        s.setValue(key_, *old_);
    else
        s.remove(key_);
}

} // namespace widgettest
