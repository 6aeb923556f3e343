#pragma once

/* Facts the program and the vtl command share, so the two never disagree:
 * where the index file lives, how many hits one search returns at most,
 * and how a byte count is written. C++ only, header-only; the engine's
 * interface itself is vtl_core.h. */

#ifdef __cplusplus

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vtl_core.h"

namespace vtlfacts {

// Record ids one search can return: the capacity both hand the engine, so
// neither ever shows more hits than this, whatever the limit says.
inline constexpr int32_t kSearchCapacity = 4000;

// The places the engine must fill so that the first `limit` rows of a
// search are the window's. The window asks for kSearchCapacity, and the
// folder-path pass for a short result runs when the names give fewer hits
// than the places asked for; its hits (matched only through the folder's
// path) then mix with the name hits in most orders. By relevance, ascending,
// they come after every name hit: if the names give `limit` hits, the first
// `limit` rows are name hits whether the pass runs or not, and if they give
// fewer, the pass runs at both sizes. So that order asks for `limit` places
// only, and each search task keeps that many hits instead of the capacity.
inline int32_t enginePlaces(int32_t sort, bool ascending, int32_t limit)
{
    const bool relevance =
        sort != VTL_SORT_NAME && sort != VTL_SORT_PATH && sort != VTL_SORT_SIZE && sort != VTL_SORT_MTIME;
    if (!relevance || !ascending)
        return kSearchCapacity;
    return limit < 1 ? 1 : (limit > kSearchCapacity ? kSearchCapacity : limit);
}

// The per-user data folder: "$XDG_DATA_HOME/Vantrel" when XDG_DATA_HOME is
// an absolute path, else "$HOME/.local/share/Vantrel". Not created here.
inline std::string dataFolder()
{
    const char *xdg = std::getenv("XDG_DATA_HOME");
    std::string base;
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char *home = std::getenv("HOME");
        base = std::string(home ? home : "") + "/.local/share";
    }
    return base + "/Vantrel";
}

// The index file in the data folder.
inline std::string indexFile() { return dataFolder() + "/index.vtl"; }

// A byte count for people: "N B" up to 1023 bytes, then KB, MB, GB, TB in
// steps of 1024, with one decimal below 100 and none from 100 on (the
// thresholds apply to the exact quotient; there is no unit past TB).
// Digits and point as in the "C" locale, whatever the process's locale.
inline std::string humanBytes(uint64_t bytes)
{
    if (bytes <= 1023)
        return std::to_string(bytes) + " B";
    static const char *const units[] = {"KB", "MB", "GB", "TB"};
    double x = static_cast<double>(bytes) / 1024.0;
    int unit = 0;
    for (int step = 0; step < 3 && x >= 1024.0; ++step) {
        x /= 1024.0;
        ++unit;
    }
    std::array<char, 400> buf{};
    const auto result =
        std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::fixed, x < 100.0 ? 1 : 0);
    if (result.ec != std::errc())
        return {};
    return std::string(buf.data(), result.ptr) + ' ' + units[unit];
}

} // namespace vtlfacts

#endif
