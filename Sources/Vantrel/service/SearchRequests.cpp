#include "service/SearchRequests.h"
#include "service/IndexStore.h"
#include "service/StoreCore.h"

#include <vtl_facts.h>

#include <QTimer>

#include <algorithm>
#include <ctime>
#include <vector>

namespace {

// Record ids one search can return; the engine is told this capacity, so no
// more hits than this are ever published, whatever the limit says.
constexpr int32_t kSearchCapacity = vtlfacts::kSearchCapacity;

// A changed index searches the newest request again after this wait, like
// a keystroke.
constexpr int kAgainDebounceMs = 18;

} // namespace

SearchRequests::SearchRequests(IndexStore &store, StoreCore &core) : store_(store), core_(core)
{
    pendingWork_ = new QTimer(&store);
    pendingWork_->setSingleShot(true);
    pendingWork_->setTimerType(Qt::PreciseTimer);
    QObject::connect(pendingWork_, &QTimer::timeout, &store, [this] { start(pendingOptions_); });
}

void SearchRequests::schedule(const SearchOptions &options, int debounceMs)
{
    lastRequest_ = options;
    // Restarting the one timer cancels the request that was waiting.
    pendingWork_->stop();
    pendingOptions_ = options;
    pendingWork_->start(std::max(0, debounceMs));
}

void SearchRequests::start(const SearchOptions &options)
{
    lastRequest_ = options;
    const quint64 seq = ++seq_;
    core_.workQ.async([this, options, seq] { run(options, seq); });
}

void SearchRequests::stop() { pendingWork_->stop(); }

void SearchRequests::again()
{
    if (lastRequest_)
        schedule(*lastRequest_, kAgainDebounceMs);
}

void SearchRequests::run(const SearchOptions &options, quint64 seq)
{
    // The request record; every field not set here stays zero.
    const QString trimmed = trimSearchText(options.text);
    const QByteArray text = trimmed.toUtf8();
    const QByteArray exts = joinExtensions(options.extFilter);

    vtl_query query{};
    query.text = trimmed.isEmpty() ? nullptr : text.constData();
    query.mode = rawValue(options.mode);
    query.keep_case = 0;
    query.kind = rawValue(options.kind);
    query.min_size = options.minSize;
    query.max_size = options.maxSize;
    query.mtime_min = mtimeMinForDays(options.sinceDays, static_cast<int64_t>(std::time(nullptr)));
    query.mtime_max = 0;
    query.sort = rawValue(options.sort);
    query.ascending = options.ascending ? 1 : 0;
    query.display_limit = options.limit;
    query.exts = exts.constData();

    std::vector<uint32_t> ids(kSearchCapacity, 0);
    QList<SearchHit> hits;
    double ms = 0;
    {
        // Held for the search and the reading of its hits: the ids name
        // records of `current` only until it next changes.
        std::lock_guard guard(core_.lock);
        vtl_index *current = core_.current;
        if (!current)
            return; // nothing to search yet; the previous hits stay

        uint64_t count = 0;
        if (!trimmed.isEmpty() || !exts.isEmpty())
            count = vtl_index_search(current, &query, ids.data(), kSearchCapacity);
        ms = vtl_last_search_ms();

        const uint64_t shown = options.limit < 1 ? 0 : std::min<uint64_t>(count, static_cast<uint64_t>(options.limit));
        hits.reserve(static_cast<qsizetype>(shown));
        for (uint64_t i = 0; i < shown; ++i) {
            const uint32_t id = ids[i];
            SearchHit hit;
            hit.id = id;
            // Copied at once: the path comes from a buffer later calls reuse.
            hit.name = QString::fromUtf8(vtl_index_name(current, id));
            hit.path = QString::fromUtf8(vtl_index_path(current, id));
            hit.size = vtl_index_size(current, id);
            hit.mtime = QDateTime::fromSecsSinceEpoch(vtl_index_mtime(current, id), Qt::UTC);
            hit.isDir = vtl_index_isdir(current, id) != 0;
            hits.append(std::move(hit));
        }
    }

    core_.mainQ->post([this, seq, hits = std::move(hits), ms] {
        // A search started after this one has made its result stale.
        if (seq != seq_)
            return;
        store_.setHits(hits);
        store_.setLastSearchMS(ms);
    });
}

vtlq::Answer SearchRequests::answer(const vtlq::Request &request)
{
    vtlq::Answer answer;
    answer.status = vtlq::Status::kNotReady;
    // As many places as the file path gives the engine for the same
    // request, so both print the same rows.
    const int32_t places = vtlfacts::enginePlaces(request.q.sort, request.q.ascending != 0, request.limit);
    core_.workQ.sync([&] {
        std::vector<uint32_t> ids(static_cast<size_t>(places), 0);
        std::lock_guard guard(core_.lock);
        vtl_index *current = core_.current;
        if (!current)
            return;
        const uint64_t count = vtl_index_search(current, &request.q, ids.data(), places);
        answer.ms = vtl_last_search_ms();
        const uint64_t rows = std::min<uint64_t>(count, static_cast<uint64_t>(std::max(request.limit, 0)));
        answer.paths.reserve(rows);
        for (uint64_t i = 0; i < rows; ++i)
            answer.paths.emplace_back(vtl_index_path(current, ids[i])); // copied: the buffer is reused
        answer.status = vtlq::Status::kOk;
    });
    return answer;
}
