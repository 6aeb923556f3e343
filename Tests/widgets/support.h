#pragma once

// Shared pieces of the widget tests: private index services whose published
// state a test can set, the fixture tree and its index file, and settings
// and environment variables restored after each test.

#include "IndexStoreTesting.h"
#include "service/IndexStore.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

namespace widgettest {

// The fixture tree (made by main.cpp) and the number of records in the
// index file written from it.
QString fixtureTree();
quint64 fixtureRecords();

// A hit with the given fields.
SearchHit hit(quint32 id, const QString &name, const QString &path = {}, bool isDir = false);

// Sets an environment variable for the life of the guard, then restores
// the earlier value (or its absence).
class EnvGuard {
public:
    EnvGuard(const char *name, const std::optional<QByteArray> &value);
    ~EnvGuard();

private:
    QByteArray name_;
    std::optional<QByteArray> old_;
};

// Sets a settings value for the life of the guard, then restores it.
class SettingGuard {
public:
    SettingGuard(const QString &key, const std::optional<QVariant> &value);
    ~SettingGuard();

private:
    QString key_;
    std::optional<QVariant> old_;
};

} // namespace widgettest
