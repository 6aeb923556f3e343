// IndexStore: the rebuild, its progress reports and its watchdog.
//
// A rebuild scans into a fresh index of its own on indexQ, without the
// lock, while searches keep using `current`. At the end the keep-old rule
// decides: the new index replaces the old one (saved, then swapped under
// the lock) unless it holds fewer than 85 % of the old one's records, which
// usually means the scan lost its disk access.

#include "service/IndexStore.h"
#include "service/IndexStoreText.h"
#include "l10n/L10n.h"
#include "platform/SleepInhibitor.h"
#include "platform/SystemLog.h"

#include <QFile>

#include <limits>
#include <vector>

namespace {

// The keep-old rule's share: the new index must hold at least this part of
// the old one's records.
constexpr double kKeepOldShare = 0.85;

// Progress reaches the GUI thread only for counts that are multiples of
// this, and for the final report.
constexpr quint64 kProgressStep = 500;

// Watchdog: a tick without progress is a stall. The second stall in a row
// raises waitingPermission; the 18th aborts the scan.
constexpr int kStallsBeforeWaiting = 1;
constexpr int kStallsBeforeAbort = 17;

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

// ---- Progress -----------------------------------------------------------------------

extern "C" void vtlProgressTrampoline(void *context, const char *path, uint64_t count,
                                      uint64_t /*reserved*/)
{
    if (!context)
        return;
    static_cast<IndexStore *>(context)->onProgress(count, path ? QString::fromUtf8(path) : QString());
}

void IndexStore::onProgress(quint64 seen, const QString &path)
{
    seenCount.store(seen, std::memory_order_relaxed);
    if (seen % kProgressStep != 0 && !path.isEmpty())
        return;
    mainQ->post([this, seen, path] {
        QString text = L10n::t(QStringLiteral("scanned")) + u' ' + QString::number(seen);
        if (!path.isEmpty())
            text += QStringLiteral(" · ") + storetext::lastPathComponent(path);
        setProgressText(text);
    });
}

// ---- Rebuild ------------------------------------------------------------------------

void IndexStore::rebuild(const std::optional<SearchOptions> &options)
{
    if (isIndexing_)
        return;
    setIsIndexing(true);
    setProgressText(L10n::t(QStringLiteral("indexing")));

    // Held until the rebuild's last step on indexQ (or until the task is
    // dropped with the service).
    std::shared_ptr<SleepInhibitor> activity =
        SleepInhibitor::begin(QStringLiteral("Vantrel 正在建立文件索引"));
    indexQ.async([this, activity, options] { runRebuild(activity, options); });
}

void IndexStore::runRebuild(std::shared_ptr<SleepInhibitor> activity,
                            std::optional<SearchOptions> options)
{
    vtl_index *fresh = vtl_index_new();
    if (!fresh) {
        activity->end();
        mainQ->post([this] { setIsIndexing(false); });
        return;
    }

    QStringList roots = indexRoots();
    if (roots.isEmpty())
        roots = QStringList{QStringLiteral("/")};
    const QString rootsText = storetext::rootsList(roots);
    log(QStringLiteral("开始扫描 roots=") + rootsText);
    SystemLog::write(QStringLiteral("Vantrel: 开始扫描 roots=") + rootsText);

    // The engine reads the roots as NUL-terminated byte strings.
    std::vector<QByteArray> rootBytes;
    std::vector<const char *> rootPtrs;
    rootBytes.reserve(static_cast<size_t>(roots.size()));
    for (const QString &root : roots)
        rootBytes.push_back(QFile::encodeName(root));
    for (const QByteArray &root : rootBytes)
        rootPtrs.push_back(root.constData());
    const auto nroots = static_cast<int32_t>(
        std::min<size_t>(rootPtrs.size(), std::numeric_limits<int32_t>::max()));
    const auto started = std::chrono::steady_clock::now();

    // A fresh cancel cell, and a watchdog for this scan only.
    auto cell = std::make_shared<CancelCell>();
    stopWatchdog();
    cancelPtr.reset();
    mainQ->post([this] { setPermissionSuspect(false); });
    cancelPtr = cell;
    seenCount.store(0, std::memory_order_relaxed);
    startWatchdog(cell);

    const int32_t rc =
        vtl_index_scan(fresh, rootPtrs.data(), nroots, vtlProgressTrampoline, this, cell->flag());

    stopWatchdog();
    cancelPtr.reset();
    mainQ->post([this] { setWaitingPermission(false); });

    // Record the outcome.
    const quint64 n = vtl_index_count(fresh);
    const QString secs = QString::number(secondsSince(started), 'f', 1);
    const quint32 refused = vtl_index_denied(fresh);
    const quint32 blocked = vtl_index_blocked(fresh);
    log(QStringLiteral("扫描结束 rc=%1 记录=%2 用时=%3s 拒绝=%4 超时=%5")
            .arg(rc)
            .arg(n)
            .arg(secs)
            .arg(refused)
            .arg(blocked));
    SystemLog::write(
        QStringLiteral("Vantrel: 扫描结束 rc=%1 记录=%2 用时=%3s").arg(rc).arg(n).arg(secs));
    if (rc != 0 || n == 0)
        SystemLog::write(QStringLiteral("Vantrel: ⚠️ 扫描异常，roots=") + rootsText);

    const double elapsed = secondsSince(started);

    // The keep-old rule.
    bool hasOld = false;
    quint64 old = 0;
    {
        std::lock_guard guard(lock);
        if (current) {
            hasOld = true;
            old = vtl_index_count(current);
        }
    }
    const bool accepted =
        !hasOld || old == 0 || static_cast<double>(old) * kKeepOldShare <= static_cast<double>(n);

    if (accepted) {
        // Saved before it is shared: nothing else touches `fresh` yet.
        (void)vtl_index_save(fresh, QFile::encodeName(indexURL()).constData());
        vtl_index *replaced = nullptr;
        {
            std::lock_guard guard(lock);
            replaced = current;
            current = fresh;
            ++currentGeneration;
        }
        vtl_index_free(replaced);

        mainQ->post([this, elapsed, options] {
            setIsIndexing(false);
            setReady(true);
            setIndexAge(QDateTime::currentDateTimeUtc());
            setProgressText(storetext::fill(L10n::t(QStringLiteral("index_done")),
                                            {QString::number(elapsed, 'f', 1)}));
            publishStats();
            if (options)
                search(*options);
            // Folders new in this index get their watches.
            watchIndexFolders();
        });
    } else {
        log(QStringLiteral("扫描不完整：新 %1 条 < 旧 %2 × 0.85，保留旧索引（拒绝 %3，多半是磁盘权限失效）")
                .arg(n)
                .arg(old)
                .arg(refused));
        vtl_index_free(fresh);

        mainQ->post([this, n, old] {
            setIsIndexing(false);
            setReady(true);
            setPermissionSuspect(true);
            setProgressText(storetext::fill(L10n::t(QStringLiteral("scan_incomplete")),
                                            {QString::number(n), QString::number(old)}));
            publishStats();
        });
    }

    activity->end();
}

// ---- Watchdog ----------------------------------------------------------------------

void IndexStore::startWatchdog(std::shared_ptr<CancelCell> cancel)
{
    // Everything about the timer happens on watchdogQ, so no tick can run
    // while it is being replaced.
    watchdogQ.sync([this, cancel] {
        if (watchdog) {
            watchdog->cancel();
            watchdog.reset();
        }
        auto self = std::make_shared<std::weak_ptr<QueueTimer>>();
        quint64 lastSeen = 0;
        int stalls = 0;
        watchdog = watchdogQ.schedule(watchdogTick, watchdogTick,
                                      [this, cancel, self, lastSeen, stalls]() mutable {
            const quint64 s = seenCount.load(std::memory_order_relaxed);
            if (s != lastSeen) {
                lastSeen = s;
                stalls = 0;
                mainQ->post([this] { setWaitingPermission(false); });
                return;
            }
            ++stalls;
            if (stalls > kStallsBeforeWaiting)
                mainQ->post([this] { setWaitingPermission(true); });
            if (stalls > kStallsBeforeAbort) {
                cancel->raise();
                const QString count = QString::number(s);
                log(QStringLiteral("看门狗：连续 180 秒无进展，中止于 ") + count
                    + QStringLiteral(" 条"));
                SystemLog::write(QStringLiteral("Vantrel: 扫描无进展，主动中止并保留已扫到的 ")
                                 + count + QStringLiteral(" 条"));
                if (std::shared_ptr<QueueTimer> timer = self->lock())
                    timer->cancel();
            }
        });
        *self = watchdog;
    });
}

void IndexStore::stopWatchdog()
{
    watchdogQ.sync([this] {
        if (watchdog) {
            watchdog->cancel();
            watchdog.reset();
        }
    });
}
