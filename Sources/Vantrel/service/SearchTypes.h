#pragma once

// The values that carry a search from the search window to the index service
// and the results back. The enumerations' raw values are the engine's codes
// (vtl_query.mode, .kind and .sort).

#include <QDateTime>
#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>

enum class MatchMode : int32_t { substring = 0, wildcard = 1, fuzzy = 2 };
enum class KindFilter : int32_t { all = 0, files = 1, dirs = 2 };
enum class SortColumn : int32_t { relevance = 0, name = 1, path = 2, size = 3, mtime = 4 };

// A raw value outside the listed cases gives no value.
std::optional<MatchMode> matchModeFromRaw(int32_t raw);
std::optional<KindFilter> kindFilterFromRaw(int32_t raw);
std::optional<SortColumn> sortColumnFromRaw(int32_t raw);

constexpr int32_t rawValue(MatchMode m) { return static_cast<int32_t>(m); }
constexpr int32_t rawValue(KindFilter k) { return static_cast<int32_t>(k); }
constexpr int32_t rawValue(SortColumn s) { return static_cast<int32_t>(s); }

// One search request, copied whenever it is passed on. The defaults are the
// values a new search window starts from.
struct SearchOptions {
    QString text;                          // the search box text as typed (not trimmed)
    MatchMode mode = MatchMode::substring;
    KindFilter kind = KindFilter::all;
    SortColumn sort = SortColumn::relevance;
    bool ascending = true;
    QSet<QString> extFilter;               // extensions without the dot ("pdf", "tar.gz"); empty: any
    quint64 minSize = 0;                   // bytes; 0: no lower bound
    quint64 maxSize = 0;                   // bytes; 0: no upper bound
    qint64 sinceDays = 0;                  // modified within this many days; <= 0: any time
    int32_t limit = 600;                   // most hits to publish
};

// One result row. Its id names a record only in the index that produced it;
// row actions work from the path.
struct SearchHit {
    quint32 id = 0;
    QString name;
    QString path;
    quint64 size = 0;
    QDateTime mtime;   // UTC
    bool isDir = false;

    bool operator==(const SearchHit &) const = default;
};

// The query text as sent to the engine: leading and trailing tabs and
// horizontal spaces (Unicode category Zs) removed; line breaks are kept.
QString trimSearchText(const QString &text);

// The extension filter as the engine reads it: the extensions sorted in
// ascending code-point order and joined with ';' ("jpg;png"); "" for none.
QByteArray joinExtensions(const QSet<QString> &exts);

// vtl_query.mtime_min for a "modified within `sinceDays` days" bound, given
// the current time in whole seconds since 1970: 0 (no bound) for
// sinceDays < 1. Saturates instead of overflowing for absurd day counts.
int64_t mtimeMinForDays(qint64 sinceDays, int64_t nowSecs);
