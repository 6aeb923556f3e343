#include "ui/Trace.h"

#include <QEvent>
#include <QFile>
#include <QWidget>

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace Trace {

namespace {

qint64 nanoseconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<qint64>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The process's start in CLOCK_BOOTTIME nanoseconds, from field 22 of
// /proc/self/stat (clock ticks since boot); -1 when it cannot be read.
qint64 processStartBoottime()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The command name in field 2 may hold spaces; count fields after its ')'.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // fields[0] is field 3 (state), so field 22 is fields[19].
    if (fields.size() < 20)
        return -1;
    bool ok = false;
    const qint64 ticks = fields[19].toLongLong(&ok);
    const long hz = sysconf(_SC_CLK_TCK);
    if (!ok || hz <= 0)
        return -1;
    return ticks * (1000000000 / hz);
}

// Marks each paint event a widget receives.
class PaintMarks : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType())
            mark("paint", QString::fromLatin1(watched->metaObject()->className()) + u' ' + watched->objectName());
        return false;
    }
};

} // namespace

void markPaints(QObject *app)
{
    if (enabled() && app)
        app->installEventFilter(new PaintMarks(app));
}

bool enabled()
{
    static const bool on = qEnvironmentVariableIsSet("VTL_TRACE");
    return on;
}

void mark(const char *event, const QString &detail)
{
    if (!enabled())
        return;
    static const qint64 start = processStartBoottime();
    const qint64 epoch = nanoseconds(CLOCK_REALTIME);
    const double since = start < 0 ? -1.0 : (nanoseconds(CLOCK_BOOTTIME) - start) / 1e6;
    std::fprintf(stderr, "vtl-trace %s epoch_ns=%lld since_exec_ms=%.1f %s\n", event,
                 static_cast<long long>(epoch), since, detail.toUtf8().constData());
    std::fflush(stderr);
}

} // namespace Trace
