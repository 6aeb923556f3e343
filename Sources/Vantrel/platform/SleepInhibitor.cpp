#include "platform/SleepInhibitor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

#include <fcntl.h>
#include <unistd.h>

std::shared_ptr<SleepInhibitor> SleepInhibitor::begin(const QString &reason)
{
    std::shared_ptr<SleepInhibitor> hold(new SleepInhibitor);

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
