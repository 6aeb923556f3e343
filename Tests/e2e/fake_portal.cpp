// A stand-in for the desktop portal's GlobalShortcuts interface on a
// private session bus, for the end-to-end test of the portal hot key.
//
//   fake_portal [--refuse]
//
// It owns org.freedesktop.portal.Desktop and answers as the real portal
// does: the "version" property, CreateSession and BindShortcuts each
// answered by a Response signal on the request object the caller chose,
// and Session.Close. The key it assigns is the caller's preferred trigger,
// described as a desktop would ("CTRL+ALT+space" -> "Ctrl+Alt+Space").
// With --refuse, BindShortcuts is answered with response 2 (ended).
//
// It prints one line per event on standard output ("ready", "bound
// <preferred trigger>", "closed", "activated") and reads commands on
// standard input: "activate" emits Activated for the bound shortcut.

#include "shell/PortalWire.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDateTime>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

using portal::kGlobalShortcuts;
using portal::kPath;
using portal::Shortcut;

namespace {

// Answers D-Bus calls by hand from one virtual object that remembers a single session path and a
// single shortcut id. A caller creates a session, then binds shortcuts in it; only after both does
// "activate" on standard input send a signal. Each of these two calls gets a method reply naming a
// request path, then a Response signal on that path with the outcome. Progress lines on standard
// output let a script wait for each stage.
void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    // Output into a pipe is block buffered, so without the flush a waiting script would not see
    // the line in time.
    std::fflush(stdout);
}

// "CTRL+ALT+space" as a desktop shows it: "Ctrl+Alt+Space".
QString describe(const QString &trigger)
{
    // Modifier names are mapped one by one and any other part only has its first letter raised:
    // "LOGO+SHIFT+f5" becomes "Meta+Shift+F5". An empty trigger stays empty.
    QStringList parts;
    for (const QString &part : trigger.split(QLatin1Char('+'))) {
        if (part == QLatin1String("CTRL"))
            parts << QStringLiteral("Ctrl");
        else if (part == QLatin1String("ALT"))
            parts << QStringLiteral("Alt");
        else if (part == QLatin1String("SHIFT"))
            parts << QStringLiteral("Shift");
        else if (part == QLatin1String("LOGO"))
            parts << QStringLiteral("Meta");
        else
            parts << part.left(1).toUpper() + part.mid(1);
    }
    return parts.join(QLatin1Char('+'));
}

// As a virtual object it receives raw messages instead of having slots called, so each branch of
// handleMessage must send its own reply before returning true.
class Portal : public QDBusVirtualObject {
public:
    Portal(QDBusConnection bus, bool refuse) : bus_(bus), refuse_(refuse) {}

    QString introspect(const QString &path) const override
    {
        if (path != kPath)
            return {};
        return QStringLiteral("<interface name=\"%1\">"
                              "<property name=\"version\" type=\"u\" access=\"read\"/>"
                              "</interface>")
            .arg(kGlobalShortcuts);
    }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QString member = message.member();
        const QList<QVariant> args = message.arguments();
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties") && member == QLatin1String("Get")) {
            // value() yields an empty QVariant for a missing argument, so a short call ends in
            // this error reply instead of an index out of range.
            if (args.value(0).toString() != kGlobalShortcuts || args.value(1).toString() != QLatin1String("version")) {
                connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("no such property")));
                return true;
            }
            // Properties.Get is declared to return a variant; the QDBusVariant wrapper keeps the
            // number from going out as a bare uint.
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
            return true;
        }
        // Close is called on the session's own path, below kPath. Closing some other path leaves
        // the current session alone but is still reported and answered.
        if (message.interface() == portal::kSession && member == QLatin1String("Close")) {
            if (message.path() == session_)
                session_.clear();
            say(QStringLiteral("closed"));
            connection.send(message.createReply());
            return true;
        }
        // False leaves messages for other interfaces to QtDBus.
        if (message.interface() != kGlobalShortcuts)
            return false;
        if (member == QLatin1String("CreateSession")) {
            const QVariantMap options = qdbus_cast<QVariantMap>(args.value(0));
            const QString request = requestPath(message, options);
            // The path ends in the caller's session token. A second CreateSession replaces the
            // first session, whose path BindShortcuts then refuses.
            session_ = kPath + QStringLiteral("/session/") + portal::senderPart(message.service()) + QLatin1Char('/')
                       + options.value(QStringLiteral("session_handle_token")).toString();
            // The reply goes out before the Response signal, and the bus keeps that order, so the
            // caller knows the request path when the outcome arrives.
            connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
            respond(request, 0, {{QStringLiteral("session_handle"), session_}});
            return true;
        }
        if (member == QLatin1String("BindShortcuts")) {
            const QString session = qdbus_cast<QDBusObjectPath>(args.value(0)).path();
            QList<Shortcut> wanted;
            // A list of structures arrives as an undecoded QDBusArgument and has to be streamed
            // out into the typed list. Argument 2 is skipped; the options are argument 3.
            args.value(1).value<QDBusArgument>() >> wanted;
            const QVariantMap options = qdbus_cast<QVariantMap>(args.value(3));
            const QString request = requestPath(message, options);
            connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
            // The method call has already succeeded by now, so a refusal can travel only in the
            // Response signal. A session that was closed or replaced is refused too.
            if (refuse_ || session != session_) {
                say(QStringLiteral("refused"));
                respond(request, 2, {});
                return true;
            }
            QList<Shortcut> assigned;
            // Taken by value, so the description is added to a copy and the caller's other
            // properties go back unchanged.
            for (Shortcut s : wanted) {
                const QString trigger = s.properties.value(QStringLiteral("preferred_trigger")).toString();
                say(QStringLiteral("bound ") + trigger);
                s.properties.insert(QStringLiteral("trigger_description"), describe(trigger));
                // Each pass overwrites the id: after binding "a" and "b", activate reports "b".
                boundId_ = s.id;
                assigned << s;
            }
            respond(request, 0, {{QStringLiteral("shortcuts"), QVariant::fromValue(assigned)}});
            return true;
        }
        connection.send(message.createErrorReply(QDBusError::UnknownMethod, member));
        return true;
    }

    void activate()
    {
        // Before a bind, or once the session is closed, the command does nothing and prints
        // nothing.
        if (session_.isEmpty() || boundId_.isEmpty())
            return;
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kGlobalShortcuts, QStringLiteral("Activated"));
        // Order and types form the signal's signature: session path, shortcut id, 64-bit timestamp
        // in milliseconds, options. A plain int for the time would change the signature.
        signal << QVariant::fromValue(QDBusObjectPath(session_)) << boundId_
               << qulonglong(QDateTime::currentMSecsSinceEpoch()) << QVariantMap();
        bus_.send(signal);
        say(QStringLiteral("activated"));
    }

private:
    static QString requestPath(const QDBusMessage &message, const QVariantMap &options)
    {
        // The path depends only on the sender and its token, so a caller can work it out and
        // subscribe before it makes the call.
        return portal::requestPath(message.service(), options.value(QStringLiteral("handle_token")).toString());
    }

    void respond(const QString &request, uint response, const QVariantMap &results)
    {
        // The signal is sent from the request path though no object is registered for it; a signal
        // needs only a path.
        QDBusMessage signal =
            QDBusMessage::createSignal(request, portal::kRequest, QStringLiteral("Response"));
        signal << response << results;
        bus_.send(signal);
    }

    QDBusConnection bus_;
    bool refuse_;
    // Empty while no session is open.
    QString session_;
    QString boundId_;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // QtDBus can marshal a custom type such as the shortcut list only once it is registered, so
    // this comes before any bus traffic.
    portal::registerTypes();
    const bool refuse = app.arguments().contains(QStringLiteral("--refuse"));

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "fake_portal: no session bus\n");
        return 1;
    }
    Portal portal(bus, refuse);
    // The object is registered before the name is claimed, so a client that sees the name appear
    // finds it answering. SubPath also routes calls on session paths below kPath to it.
    if (!bus.registerVirtualObject(kPath, &portal, QDBusConnection::SubPath)
        || !bus.registerService(portal::kService)) {
        std::fprintf(stderr, "fake_portal: cannot own the portal's name\n");
        return 1;
    }

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buf[256];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        // End of input or a read error ends the program, so a script can stop it by closing the
        // pipe.
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        // One read may carry several commands; the empty piece after a final newline matches
        // nothing.
        for (const QByteArray &line : QByteArray(buf, static_cast<int>(n)).split('\n')) {
            if (line.trimmed() == "activate")
                portal.activate();
        }
    });
    // Printed once the name is owned; calls that arrive before the event loop starts wait in the
    // queue.
    say(QStringLiteral("ready"));
    return app.exec();
}
