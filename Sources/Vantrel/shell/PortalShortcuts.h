#pragma once

// PortalShortcuts: a global shortcut bound through the desktop portal's
// GlobalShortcuts interface (org.freedesktop.portal.GlobalShortcuts,
// versions 1 and 2) on the session bus, where the session has one: Wayland
// sessions, and X11 sessions of desktops whose portal offers it.
//
// bind() runs the portal's conversation, each step answered by a Response
// signal on a request object:
//   1. read the interface's "version" property (no answer: unavailable());
//   2. CreateSession, which gives a session handle;
//   3. BindShortcuts with one shortcut, id "toggle", its description and the
//      preferred trigger ("ALT+space"); the desktop may ask the user and
//      answers with the trigger it really assigned.
// Then each Activated signal of that session and id gives activated().
// Calling bind() again closes the old session and starts over.
//
// Everything is asynchronous and runs on the thread the object lives on
// (the GUI thread); nothing here waits for the bus.

#include "shell/KeyChord.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>

class PortalShortcuts : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kShortcutId = "toggle";

    explicit PortalShortcuts(const QDBusConnection &bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);
    ~PortalShortcuts() override;

    void bind(const KeyChord &preferred, const QString &description);
    // The session handle while one is open (for the tests).
    QString session() const { return session_; }

signals:
    // The shortcut is bound; `trigger` is the desktop's description of the
    // key it assigned ("Alt+Space"), empty when the user assigned none.
    void bound(const QString &trigger);
    // No portal, no GlobalShortcuts interface, or a step was refused.
    void unavailable(const QString &reason);
    void activated();

private slots:
    void onSessionResponse(uint response, const QVariantMap &results);
    void onBindResponse(uint response, const QVariantMap &results);
    void onActivated(const QDBusObjectPath &session, const QString &id, qulonglong timestamp,
                     const QVariantMap &options);

private:
    enum class Step { idle, version, session, bind, bound };

    void createSession();
    void bindShortcut();
    void closeSession();
    void fail(const QString &reason);
    // The request object the portal answers a call with `token` on.
    QString requestPath(const QString &token) const;
    void request(const QDBusMessage &call);
    QString nextToken();
    bool listen(const QString &path, const char *slot);
    void stopListening();

    QDBusConnection bus_;
    Step step_ = Step::idle;
    int generation_ = 0; // answers to an older bind() are dropped
    int tokens_ = 0;
    QString listeningPath_;
    const char *listeningSlot_ = nullptr;
    QString session_;
    KeyChord preferred_ = KeyChord::defaultChord();
    QString description_;
};
