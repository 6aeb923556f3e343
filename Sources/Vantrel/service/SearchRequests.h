#pragma once

// SearchRequests: the store's debounced search requests. The newest
// request waits on a single-shot timer; when it fires the search runs on
// workQ under the lock, and its hits reach the GUI thread, where they are
// published unless a later search has started meanwhile.

#include "service/SearchTypes.h"

#include <query_socket.h>

#include <QtGlobal>

#include <optional>

class IndexStore;
class QTimer;
struct StoreCore;

class SearchRequests {
public:
    SearchRequests(IndexStore &store, StoreCore &core);

    // GUI thread: a later call within `debounceMs` replaces the request.
    void schedule(const SearchOptions &options, int debounceMs);
    // GUI thread: starts one search now.
    void start(const SearchOptions &options);
    // GUI thread: schedules the newest request again, debounced like a
    // keystroke (the index changed under it); nothing before the first.
    void again();
    // Drops the request still waiting. GUI thread.
    void stop();

    // Searches started so far.
    quint64 sequence() const { return seq_; }

    // Any thread but workQ's: runs one search of `vtl search` on workQ as
    // the command runs it on an index file (the engine's 4000 places, the
    // first `limit` rows kept), under the lock, and returns the rows' paths
    // as the engine gives them, copied before the lock is released. Not
    // ready when no index is loaded or built yet.
    vtlq::Answer answer(const vtlq::Request &request);

private:
    // One search's work on workQ.
    void run(const SearchOptions &options, quint64 seq);

    IndexStore &store_;
    StoreCore &core_;
    QTimer *pendingWork_ = nullptr; // the debounced search not yet started; a child of the store
    SearchOptions pendingOptions_;  // what pendingWork_ will search
    std::optional<SearchOptions> lastRequest_; // the newest request made; GUI thread
    quint64 seq_ = 0;               // GUI thread
};
