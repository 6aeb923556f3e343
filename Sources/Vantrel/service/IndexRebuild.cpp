// The rebuild, its progress reports and its watchdog.
//
// At the end of a scan the keep-old rule decides: the new index replaces
// the old one (saved, then swapped under the lock) unless it was scanned
// from the same roots and holds fewer than 85 % of the old one's records,
// which usually means the scan lost its disk access. An index of other
// roots always replaces the old one: the user asked for those folders.
//
// A marker file beside the index file lasts from the scan's start until
// the outcome is settled, so a rebuild cut short (the program killed or
// crashed) is started again at the next start; it stays too while the index
// in use could not be saved.

#include "service/IndexRebuild.h"
#include "service/IndexStore.h"
#include "service/IndexRoots.h"
#include "service/StoreCore.h"
#include "service/IndexStoreText.h"
#include "service/LiveUpdates.h"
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
    static_cast<IndexRebuild *>(context)->onProgress(count, path ? QString::fromUtf8(path) : QString());
}

namespace {

// The marker of a running rebuild holds its roots, for whoever looks.
void writeRebuildMarker(const QString &rootsText)
{
    QFile marker(IndexStore::rebuildMarkerURL());
    if (marker.open(QIODevice::WriteOnly | QIODevice::Truncate))
        marker.write(rootsText.toUtf8() + '\n');
}

} // namespace

IndexRebuild::IndexRebuild(IndexStore &store, StoreCore &core) : store_(store), core_(core) {}

void IndexRebuild::onProgress(quint64 seen, const QString &path)
{
    seenCount_.store(seen, std::memory_order_relaxed);
    // The count so far, at the engine's pace (at most every 150 ms).
    core_.mainQ->post([this, seen] { store_.setScannedCount(seen); });
    if (seen % kProgressStep != 0 && !path.isEmpty())
        return;
    core_.mainQ->post([this, seen, path] {
        QString text = L10n::t(QStringLiteral("scanned")) + u' ' + QString::number(seen);
        if (!path.isEmpty())
            text += QStringLiteral(" · ") + storetext::lastPathComponent(path);
        store_.setProgressText(text);
    });
}

// ---- Rebuild ------------------------------------------------------------------------

void IndexRebuild::start(const std::optional<SearchOptions> &options)
{
    if (store_.isIndexing())
        return;
    store_.setIsIndexing(true);
    store_.setScannedCount(0);
    store_.setProgressText(L10n::t(QStringLiteral("indexing")));

    // Held until the rebuild's last step on indexQ (or until the task is
    // dropped with the service).
    std::shared_ptr<SleepInhibitor> activity =
        SleepInhibitor::begin(QStringLiteral("Vantrel 正在建立文件索引"));
    core_.indexQ.async([this, activity, options] { run(activity, options); });
}

void IndexRebuild::run(std::shared_ptr<SleepInhibitor> activity, std::optional<SearchOptions> options)
{
    vtl_index *fresh = vtl_index_new();
    if (!fresh) {
        activity->end();
        core_.mainQ->post([this] { store_.setIsIndexing(false); });
        return;
    }

    QStringList roots = IndexStore::indexRoots();
    if (roots.isEmpty())
        roots = QStringList{QStringLiteral("/")};
    const QString rootsText = storetext::rootsList(roots);
    IndexStore::log(QStringLiteral("开始扫描 roots=") + rootsText);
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
    const QStringList scannedRoots = indexroots::asScanned(roots);
    const auto started = std::chrono::steady_clock::now();
    writeRebuildMarker(rootsText);
    const auto startedAt = std::chrono::system_clock::now();

    // A fresh cancel cell, and a watchdog for this scan only.
    auto cell = std::make_shared<CancelCell>();
    stopWatchdog();
    cancelPtr_.reset();
    core_.mainQ->post([this] { store_.setPermissionSuspect(false); });
    cancelPtr_ = cell;
    seenCount_.store(0, std::memory_order_relaxed);
    startWatchdog(cell);

    const int32_t rc =
        vtl_index_scan(fresh, rootPtrs.data(), nroots, vtlProgressTrampoline, this, cell->flag());

    stopWatchdog();
    cancelPtr_.reset();
    core_.mainQ->post([this] { store_.setWaitingPermission(false); });

    // Record the outcome.
    const quint64 n = vtl_index_count(fresh);
    const QString secs = QString::number(secondsSince(started), 'f', 1);
    const quint32 refused = vtl_index_denied(fresh);
    const quint32 blocked = vtl_index_blocked(fresh);
    IndexStore::log(QStringLiteral("扫描结束 rc=%1 记录=%2 用时=%3s 拒绝=%4 超时=%5")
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

    // The keep-old rule, between indexes of the same roots only.
    bool hasOld = false;
    bool sameRoots = false;
    quint64 old = 0;
    {
        std::lock_guard guard(core_.lock);
        if (core_.current) {
            hasOld = true;
            old = vtl_index_count(core_.current);
            sameRoots = indexroots::same(core_.currentRoots, scannedRoots);
        }
    }
    const bool accepted = !hasOld || old == 0 || !sameRoots
        || static_cast<double>(old) * kKeepOldShare <= static_cast<double>(n);

    if (accepted) {
        // Saved before it is shared: nothing else touches `fresh` yet.
        const bool saved = save(fresh);
        vtl_index_free(core_.swap(fresh, scannedRoots, startedAt));
        core_.prepareSearch();
        unsaved_ = !saved;
        if (saved)
            QFile::remove(IndexStore::rebuildMarkerURL());

        core_.mainQ->post([this, elapsed, options, saved] {
            store_.setIsIndexing(false);
            store_.setReady(true);
            store_.setIndexAge(QDateTime::currentDateTimeUtc());
            store_.setProgressText(storetext::fill(L10n::t(QStringLiteral("index_done")),
                                                   {QString::number(elapsed, 'f', 1)}));
            store_.setSaveFailed(!saved);
            store_.publishStats();
            if (options)
                store_.search(*options);
            else
                store_.searchAgain();
            // Folders new in this index get their watches.
            store_.live_->watchIndexFolders();
        });
    } else {
        IndexStore::log(QStringLiteral("扫描不完整：新 %1 条 < 旧 %2 × 0.85，保留旧索引（拒绝 %3，多半是磁盘权限失效）")
                .arg(n)
                .arg(old)
                .arg(refused));
        vtl_index_free(fresh);

        // The index kept in use may be one whose save failed, or the file may
        // be gone: it is written, under the lock (a search may read
        // meanwhile, no one changes it).
        if (unsaved_ || !QFile::exists(IndexStore::indexURL())) {
            std::lock_guard guard(core_.lock);
            unsaved_ = !save(core_.current);
        }
        if (!unsaved_)
            QFile::remove(IndexStore::rebuildMarkerURL());

        core_.mainQ->post([this, n, old, failed = unsaved_] {
            store_.setIsIndexing(false);
            store_.setReady(true);
            store_.setPermissionSuspect(true);
            store_.setSaveFailed(failed);
            store_.setProgressText(storetext::fill(L10n::t(QStringLiteral("scan_incomplete")),
                                                   {QString::number(n), QString::number(old)}));
            store_.publishStats();
        });
    }

    activity->end();
}

bool IndexRebuild::save(const vtl_index *index)
{
    const QString path = IndexStore::indexURL();
    const int32_t rc = vtl_index_save(index, QFile::encodeName(path).constData());
    if (rc == 0)
        return true;
    // The engine leaves the previous file as it was.
    const QString line = QStringLiteral("保存索引失败 rc=%1 文件=%2，旧文件保持不变").arg(rc).arg(path);
    IndexStore::log(line);
    SystemLog::write(QStringLiteral("Vantrel: ") + line);
    return false;
}

// ---- Watchdog ----------------------------------------------------------------------

void IndexRebuild::startWatchdog(std::shared_ptr<CancelCell> cancel)
{
    // Everything about the timer happens on watchdogQ, so no tick can run
    // while it is being replaced.
    watchdogQ_.sync([this, cancel] {
        if (watchdog_) {
            watchdog_->cancel();
            watchdog_.reset();
        }
        auto self = std::make_shared<std::weak_ptr<QueueTimer>>();
        quint64 lastSeen = 0;
        int stalls = 0;
        watchdog_ = watchdogQ_.schedule(watchdogTick_, watchdogTick_,
                                        [this, cancel, self, lastSeen, stalls]() mutable {
            const quint64 s = seenCount_.load(std::memory_order_relaxed);
            if (s != lastSeen) {
                lastSeen = s;
                stalls = 0;
                core_.mainQ->post([this] { store_.setWaitingPermission(false); });
                return;
            }
            ++stalls;
            if (stalls > kStallsBeforeWaiting)
                core_.mainQ->post([this] { store_.setWaitingPermission(true); });
            if (stalls > kStallsBeforeAbort) {
                cancel->raise();
                const QString count = QString::number(s);
                IndexStore::log(QStringLiteral("看门狗：连续 180 秒无进展，中止于 ") + count
                    + QStringLiteral(" 条"));
                SystemLog::write(QStringLiteral("Vantrel: 扫描无进展，主动中止并保留已扫到的 ")
                                 + count + QStringLiteral(" 条"));
                if (std::shared_ptr<QueueTimer> timer = self->lock())
                    timer->cancel();
            }
        });
        *self = watchdog_;
    });
}

void IndexRebuild::stopWatchdog()
{
    watchdogQ_.sync([this] {
        if (watchdog_) {
            watchdog_->cancel();
            watchdog_.reset();
        }
    });
}

void IndexRebuild::shutdown()
{
    stopWatchdog();
    watchdogQ_.shutdown();
}
