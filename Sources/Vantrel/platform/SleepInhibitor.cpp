#include "platform/SleepInhibitor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether a system bus can be there at all: an address in the environment,
// or the socket at the default address. Saves starting Qt's D-Bus thread on
// machines (containers, build hosts) that have no system bus.
bool systemBusMayExist()
{
    if (qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS"))
        return true;
    struct stat st {};
    return ::stat("/var/run/dbus/system_bus_socket", &st) == 0 && S_ISSOCK(st.st_mode);
}

} // namespace

std::shared_ptr<SleepInhibitor> SleepInhibitor::begin(const QString &reason)
{
    std::shared_ptr<SleepInhibitor> hold(new SleepInhibitor);

    if (!systemBusMayExist()) {
        hold->arrived(kNone);
        return hold;
    }
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()
        || !(bus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing)) {
        hold->arrived(kNone);
        return hold;
    }

    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("idle:sleep") << QStringLiteral("Vantrel") << reason
         << QStringLiteral("block");

    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    std::weak_ptr<SleepInhibitor> weak = hold;
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [weak](QDBusPendingCallWatcher *w) {
                         QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
                         w->deleteLater();
                         std::shared_ptr<SleepInhibitor> self = weak.lock();
                         if (!self)
                             return; // the reply's own descriptor closes with it
                         if (reply.isError() || !reply.value().isValid()) {
                             self->arrived(kNone);
                             return;
                         }
                         // The reply closes its descriptor; keep a copy.
                         self->arrived(fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0));
                     });
    return hold;
}

void SleepInhibitor::arrived(int fd)
{
    int expected = kPending;
    if (!fd_.compare_exchange_strong(expected, fd < 0 ? kNone : fd, std::memory_order_acq_rel)
        && fd >= 0) {
        ::close(fd); // ended before logind answered
    }
}

void SleepInhibitor::end()
{
    const int fd = fd_.exchange(kNone, std::memory_order_acq_rel);
    if (fd >= 0)
        ::close(fd);
}

SleepInhibitor::~SleepInhibitor()
{
    end();
}
