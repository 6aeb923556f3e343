#include "service/SearchTypes.h"

#include <algorithm>
#include <limits>
#include <vector>

std::optional<MatchMode> matchModeFromRaw(int32_t raw)
{
    if (raw < 0 || raw > 2)
        return std::nullopt;
    return static_cast<MatchMode>(raw);
}

std::optional<KindFilter> kindFilterFromRaw(int32_t raw)
{
    if (raw < 0 || raw > 2)
        return std::nullopt;
    return static_cast<KindFilter>(raw);
}

std::optional<SortColumn> sortColumnFromRaw(int32_t raw)
{
    if (raw < 0 || raw > 4)
        return std::nullopt;
    return static_cast<SortColumn>(raw);
}

namespace {

// Tab and the horizontal spaces; every one of them lies in the BMP, so a
// single UTF-16 unit decides.
bool isHorizontalSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

QString trimSearchText(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isHorizontalSpace(text.at(begin)))
        ++begin;
    while (end > begin && isHorizontalSpace(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

QByteArray joinExtensions(const QSet<QString> &exts)
{
    // UTF-8 byte order is code-point order.
    std::vector<QByteArray> items;
    items.reserve(static_cast<size_t>(exts.size()));
    for (const QString &e : exts)
        items.push_back(e.toUtf8());
    std::sort(items.begin(), items.end());

    QByteArray joined;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            joined += ';';
        joined += items[i];
    }
    return joined;
}

int64_t mtimeMinForDays(qint64 sinceDays, int64_t nowSecs)
{
    constexpr int64_t kSecondsPerDay = 86400;
    if (sinceDays < 1)
        return 0;
    int64_t span = 0;
    int64_t bound = 0;
    if (__builtin_mul_overflow(static_cast<int64_t>(sinceDays), kSecondsPerDay, &span)
        || __builtin_sub_overflow(nowSecs, span, &bound)) {
        // Further back than any representable time: every record qualifies.
        // Any non-zero bound before 1970 says the same to the engine.
        return std::numeric_limits<int64_t>::min();
    }
    return bound;
}
