/*
 * Runs the portal's conversation as a chain of callbacks, with step_ telling which answer is
 * awaited and generation_ which bind() it belongs to. Each portal request follows one pattern:
 * make a token, subscribe to the Response on the path derived from it, send the call, and let the
 * response slot unsubscribe and start the next step. Failures meet in fail(), which undoes the
 * subscriptions and the session before it reports.
 */
#include "shell/PortalShortcuts.h"

#include "shell/PortalWire.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QList>

using portal::kGlobalShortcuts;
using portal::kPath;
using portal::kRequest;
using portal::kService;
using portal::kSession;
using portal::Shortcut;

// The D-Bus types must be registered before bindShortcut() sends its list of Shortcut, or Qt could
// not marshal it.
PortalShortcuts::PortalShortcuts(const QDBusConnection &bus, QObject *parent) : QObject(parent), bus_(bus)
{
    portal::registerTypes();
}

PortalShortcuts::~PortalShortcuts()
{
    stopListening();
    closeSession();
}

// Drops whatever an earlier call left, then starts at the version query. Without a bus,
// unavailable() is emitted before this returns, so signals must be connected beforehand.
void PortalShortcuts::bind(const KeyChord &preferred, const QString &description)
{
    stopListening();
    closeSession();
    preferred_ = preferred;
    description_ = description;
    // The callbacks keep a copy of this number; one that finds generation_ moved on belongs to an
    // older bind() and does nothing.
    const int generation = ++generation_;
    if (!bus_.isConnected()) {
        fail(QStringLiteral("no session bus"));
        return;
    }

    step_ = Step::version;
    QDBusMessage get = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << kGlobalShortcuts << QStringLiteral("version");
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, generation](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        if (generation != generation_)
            return;
        const QDBusPendingReply<QDBusVariant> reply = *w;
        if (reply.isError()) {
            fail(QStringLiteral("no GlobalShortcuts portal: ") + reply.error().name());
            return;
        }
        // toUInt() gives 0 for a value that is not a number, so such an answer is refused as well.
        if (reply.value().variant().toUInt() < 1) {
            fail(QStringLiteral("GlobalShortcuts portal without a version"));
            return;
        }
        createSession();
    });
}

void PortalShortcuts::createSession()
{
    step_ = Step::session;
    const QString token = nextToken();
    // On failure listen() has already called fail(), so there is nothing left to report.
    if (!listen(requestPath(token), SLOT(onSessionResponse(uint, QVariantMap))))
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kGlobalShortcuts, QStringLiteral("CreateSession"));
    call << QVariantMap{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("session_handle_token"), nextToken()}};
    request(call);
}

void PortalShortcuts::onSessionResponse(uint response, const QVariantMap &results)
{
    if (step_ != Step::session)
        return;
    stopListening();
    // Version 1 gives the handle as a string, later ones as an object path.
    const QVariant handle = results.value(QStringLiteral("session_handle"));
    session_ = handle.canConvert<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path() : handle.toString();
    if (response != 0 || session_.isEmpty()) {
        // Cleared before fail(), so that closeSession() finds no handle and sends no Close for a
        // session that was not granted.
        session_.clear();
        fail(QStringLiteral("CreateSession answered %1").arg(response));
        return;
    }
    // Subscribed before the shortcut is bound, so no press after the binding is missed;
    // onActivated() drops those that come earlier.
    bus_.connect(kService, kPath, kGlobalShortcuts, QStringLiteral("Activated"), this,
                 SLOT(onActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    bindShortcut();
}

void PortalShortcuts::bindShortcut()
{
    step_ = Step::bind;
    const QString token = nextToken();
    if (!listen(requestPath(token), SLOT(onBindResponse(uint, QVariantMap))))
        return;
    const QList<Shortcut> shortcuts{
        {QString::fromLatin1(kShortcutId),
         {{QStringLiteral("description"), description_},
          {QStringLiteral("preferred_trigger"), preferred_.portalTrigger()}}}};
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kGlobalShortcuts, QStringLiteral("BindShortcuts"));
    // The handle is wrapped as an object path because a plain QString would travel as a D-Bus
    // string, a different type.
    call << QVariant::fromValue(QDBusObjectPath(session_)) << QVariant::fromValue(shortcuts) << QString()
         << QVariantMap{{QStringLiteral("handle_token"), token}};
    request(call);
}

void PortalShortcuts::onBindResponse(uint response, const QVariantMap &results)
{
    if (step_ != Step::bind)
        return;
    stopListening();
    if (response != 0) {
        fail(QStringLiteral("BindShortcuts answered %1").arg(response));
        return;
    }
    QString trigger;
    QList<Shortcut> shortcuts;
    // Qt leaves a nested structure like this list undecoded in the map, as a QDBusArgument; the
    // operator for Shortcut in PortalWire.h unpacks it. If our id is not in the list, `trigger`
    // stays empty.
    results.value(QStringLiteral("shortcuts")).value<QDBusArgument>() >> shortcuts;
    for (const Shortcut &s : shortcuts) {
        if (s.id == QLatin1String(kShortcutId))
            trigger = s.properties.value(QStringLiteral("trigger_description")).toString();
    }
    // Set before the signal, so a slot that calls bind() again does not have its new step
    // overwritten.
    step_ = Step::bound;
    emit bound(trigger);
}

// The signal comes from the portal's common object, not from the session's own, so session and id
// must both be compared.
void PortalShortcuts::onActivated(const QDBusObjectPath &session, const QString &id, qulonglong, const QVariantMap &)
{
    if (step_ == Step::bound && session.path() == session_ && id == QLatin1String(kShortcutId))
        emit activated();
}

// Does nothing without a session. The handle is cleared last because the Close call is addressed
// to it; its answer is not awaited.
void PortalShortcuts::closeSession()
{
    if (session_.isEmpty())
        return;
    bus_.disconnect(kService, kPath, kGlobalShortcuts, QStringLiteral("Activated"), this,
                    SLOT(onActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    bus_.asyncCall(QDBusMessage::createMethodCall(kService, session_, kSession, QStringLiteral("Close")));
    session_.clear();
}

// Emits last, when the state is already idle, so a slot may call bind() at once.
void PortalShortcuts::fail(const QString &reason)
{
    stopListening();
    closeSession();
    step_ = Step::idle;
    emit unavailable(reason);
}

// With bus name ":1.42" and token "vantrel4242_1" the path ends in "/request/1_42/vantrel4242_1".
QString PortalShortcuts::requestPath(const QString &token) const
{
    return portal::requestPath(bus_.baseService(), token);
}

// Sends a portal request; its answer comes as a Response signal, but a
// refused call (no such method, access denied) ends the attempt here.
void PortalShortcuts::request(const QDBusMessage &call)
{
    const int generation = generation_;
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, generation, method = call.member()](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        // A successful reply is ignored: the request's path was worked out beforehand and the
        // result comes to the response slot.
        if (generation == generation_ && QDBusPendingReply<QDBusObjectPath>(*w).isError())
            fail(method + QStringLiteral(" refused: ") + w->error().name());
    });
}

// The counter is not reset by bind(), so a later attempt cannot receive the answer to an earlier
// token. Letters, digits and underscores are all an object path element may hold.
QString PortalShortcuts::nextToken()
{
    return QStringLiteral("vantrel%1_%2").arg(QCoreApplication::applicationPid()).arg(++tokens_);
}

// Keeps the `slot` pointer itself, so the text must outlive the subscription, as SLOT() literals
// do. One subscription is remembered at a time; callers end the previous one first.
bool PortalShortcuts::listen(const QString &path, const char *slot)
{
    // Subscribed before the call, so an answer that comes at once is not
    // missed.
    if (!bus_.connect(kService, path, kRequest, QStringLiteral("Response"), this, slot)) {
        fail(QStringLiteral("cannot listen for the portal's answer"));
        return false;
    }
    listeningPath_ = path;
    listeningSlot_ = slot;
    return true;
}

// A null listeningSlot_ means no subscription, which makes repeated calls harmless.
void PortalShortcuts::stopListening()
{
    if (listeningSlot_)
        bus_.disconnect(kService, listeningPath_, kRequest, QStringLiteral("Response"), this, listeningSlot_);
    listeningPath_.clear();
    listeningSlot_ = nullptr;
}
