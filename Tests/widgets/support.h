#pragma once

// Shared pieces of the widget tests: private index services whose published
// state a test can set, the fixture tree and its index file, and settings
// and environment variables restored after each test.

#include "service/IndexStore.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

// Reaches IndexStore's private parts (the service names this struct a
// friend for its tests).
struct IndexStoreTesting {
    static IndexStore *make() { return new IndexStore; }
    static void destroy(IndexStore *store) { delete store; }
    static void setHits(IndexStore &s, const QList<SearchHit> &v) { s.setHits(v); }
    static void setTotalCount(IndexStore &s, quint64 v) { s.setTotalCount(v); }
    static void setIsIndexing(IndexStore &s, bool v) { s.setIsIndexing(v); }
    static void setProgressText(IndexStore &s, const QString &v) { s.setProgressText(v); }
    static void setLastSearchMS(IndexStore &s, double v) { s.setLastSearchMS(v); }
    static void setIndexBytes(IndexStore &s, quint64 v) { s.setIndexBytes(v); }
    static void setWaitingPermission(IndexStore &s, bool v) { s.setWaitingPermission(v); }
    static void setPermissionSuspect(IndexStore &s, bool v) { s.setPermissionSuspect(v); }
    static void setDeniedCount(IndexStore &s, quint32 v) { s.setDeniedCount(v); }
    static void setDeniedPath(IndexStore &s, const QString &v) { s.setDeniedPath(v); }
};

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
