/*
 * Sends each line to syslog and then to an optional observer, kept in an atomic pointer so that
 * setting and reading it need no lock.
 */
#include "platform/SystemLog.h"

#include <atomic>
#include <syslog.h>

namespace SystemLog {

namespace {
std::atomic<Observer> g_observer{nullptr};
} // namespace

void write(const QString &line)
{
    const QByteArray utf8 = line.toUtf8();
    syslog(LOG_USER | LOG_NOTICE, "%s", utf8.constData());
    if (Observer observer = g_observer.load(std::memory_order_acquire))
        observer(utf8.constData());
}

void setObserverForTesting(Observer observer)
{
    g_observer.store(observer, std::memory_order_release);
}

} // namespace SystemLog
