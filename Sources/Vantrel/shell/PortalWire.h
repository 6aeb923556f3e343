#pragma once

// The desktop portal's GlobalShortcuts interface as it travels on the bus:
// the names of the portal's objects, the shortcut record, and the rule that
// names a request object. PortalShortcuts speaks it; the end-to-end tests'
// stand-in portal answers in it. Header only, Qt Core and D-Bus.

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QList>
#include <QString>
#include <QVariantMap>

namespace portal {

inline const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
inline const QString kGlobalShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
inline const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
inline const QString kSession = QStringLiteral("org.freedesktop.portal.Session");

// One shortcut as the portal passes them: (id, properties), a(sa{sv}).
struct Shortcut {
    QString id;
    QVariantMap properties;
};

inline QDBusArgument &operator<<(QDBusArgument &arg, const Shortcut &s)
{
    arg.beginStructure();
    arg << s.id << s.properties;
    arg.endStructure();
    return arg;
}

inline const QDBusArgument &operator>>(const QDBusArgument &arg, Shortcut &s)
{
    arg.beginStructure();
    arg >> s.id >> s.properties;
    arg.endStructure();
    return arg;
}

// A unique bus name as it stands in the portal's object paths: without its
// ':' and with '.' as '_' (":1.42" -> "1_42").
inline QString senderPart(QString sender)
{
    if (sender.startsWith(QLatin1Char(':')))
        sender.remove(0, 1);
    return sender.replace(QLatin1Char('.'), QLatin1Char('_'));
}

// The request object a call from `sender` with handle_token `token` is
// answered on.
inline QString requestPath(const QString &sender, const QString &token)
{
    return kPath + QStringLiteral("/request/") + senderPart(sender) + QLatin1Char('/') + token;
}

} // namespace portal

Q_DECLARE_METATYPE(portal::Shortcut)

namespace portal {

// Makes Shortcut and lists of it known to Qt D-Bus; once is enough, more
// calls do nothing.
inline void registerTypes()
{
    static const bool done = [] {
        qDBusRegisterMetaType<Shortcut>();
        qDBusRegisterMetaType<QList<Shortcut>>();
        return true;
    }();
    (void)done;
}

} // namespace portal
