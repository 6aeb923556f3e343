/*
 * Turns draws from the caller's Rng into names, version strings and file sizes, and also formats
 * times and converts text. No mutable state is kept here: the generator is the only thing that
 * changes, and every draw advances it, so adding, dropping or reordering a draw alters what later
 * calls produce. The builders stack, with folderTitle falling back on title, and title and ident
 * using capitalized. sizeFor works from a finished name, matching its extension against a constant
 * table of byte ranges.
 */
#include "words.h"

#include <ctime>

namespace corpus {

std::string hex(Rng &rng, size_t n, bool upper) {
  const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string s(n, '0');
  for (char &c : s) c = digits[rng.below(16)];
  return s;
}

std::string alnum(Rng &rng, size_t n) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string s(n, 'a');
  // sizeof counts the terminating NUL, so the bound is 37 - 1 = 36 and the index runs from 0 to
  // 35. Without the subtraction a NUL could land in the name.
  for (char &c : s) c = kChars[rng.below(sizeof kChars - 1)];
  return s;
}

// Formatting in UTC keeps the machine's time zone out of the result.
std::string when(int64_t t, const char *format) {
  const time_t tt = static_cast<time_t>(t);
  tm parts{};
  gmtime_r(&tt, &parts);
  char buf[64];
  // strftime returns 0 when the text and its terminator don't fit in the 64 bytes, so an overlong
  // format yields an empty string, not a cut one.
  const size_t n = std::strftime(buf, sizeof buf, format, &parts);
  return std::string(buf, n);
}

std::string version(Rng &rng) {
  // A third of versions have major 0. The rest favour small numbers: logUniform picks a bit length
  // from 1 to 5 first, so 1 alone takes a fifth of them.
  const uint64_t major = rng.chance(1, 3) ? 0 : rng.logUniform(1, 30);
  // logUniform can't return 0, so the last part is drawn from 1 to 40 and shifted down to 0 to 39.
  return std::to_string(major) + "." + std::to_string(rng.below(25)) + "." + std::to_string(rng.logUniform(1, 40) - 1);
}

// The explicit a to z test ignores the locale and leaves a first letter outside ASCII, which is
// several bytes in UTF-8, untouched.
std::string capitalized(std::string_view s) {
  std::string out(s);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

std::string ident(Rng &rng, Case c, int maxWords) {
  // With maxWords 3, below gives 0 to 2, hence 1 to 3 words. maxWords must not be negative, since
  // the cast would make it a huge bound. Words are drawn independently and can repeat.
  const int words = 1 + static_cast<int>(rng.below(static_cast<uint64_t>(maxWords)));
  std::string out;
  for (int i = 0; i < words; ++i) {
    const std::string_view w = rng.pick(kTech);
    switch (c) {
      case Case::Snake:
        if (i) out += '_';
        out += w;
        break;
      case Case::Kebab:
        if (i) out += '-';
        out += w;
        break;
      case Case::Lower:
        out += w;
        break;
      case Case::Camel:
        // The first word stays lowercase: "parser" and "cache" become "parserCache".
        out += i ? capitalized(w) : std::string(w);
        break;
      case Case::Pascal:
        out += capitalized(w);
        break;
    }
  }
  return out;
}

// Six equally likely shapes. Only the opening word is capitalized here; names from kPlaces and
// kPeople already carry their capitals.
std::string title(Rng &rng) {
  switch (rng.below(6)) {
    case 0:
      return capitalized(rng.pick(kNouns));
    case 1:
      return capitalized(rng.pick(kAdjectives)) + " " + std::string(rng.pick(kNouns));
    case 2:
      return capitalized(rng.pick(kNouns)) + " " + std::string(rng.pick(kNouns));
    case 3:
      return capitalized(rng.pick(kNouns)) + " " + std::string(rng.pick(kPlaces));
    case 4:
      return std::string(rng.pick(kPeople)) + " " + std::string(rng.pick(kNouns));
    default:
      return capitalized(rng.pick(kAdjectives)) + " " + std::string(rng.pick(kNouns)) + " " +
             std::string(rng.pick(kNouns));
  }
}

std::string folderTitle(Rng &rng) {
  // One draw is tested against cumulative limits, so each share is the gap between neighbours: 8%
  // foreign, 2% emoji, 10% a bare year, 10% noun and year, 6% a place, 64% a plain title. Changing
  // one limit also changes the next share. Years run from 2012 to 2025.
  const uint64_t r = rng.below(100);
  if (r < 8) return std::string(rng.pick(kForeign));
  if (r < 10) return std::string(rng.pick(kEmoji)) + " " + title(rng);
  if (r < 20) return std::to_string(2012 + rng.below(14));
  if (r < 30) return capitalized(rng.pick(kNouns)) + " " + std::to_string(2012 + rng.below(14));
  if (r < 36) return std::string(rng.pick(kPlaces));
  return title(rng);
}

std::string latin1(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
      // Two-byte sequences starting C2 or C3 cover U+0080..U+00FF exactly.
      const unsigned char next = static_cast<unsigned char>(utf8[++i]);
      // The lead byte's low two bits become the top two of the result. For "é", C3 A9 gives C0 |
      // 29 = E9.
      out += static_cast<char>(((c & 0x03) << 6) | (next & 0x3F));
    } else {
      // Drops whatever was converted so far, so callers never get a partial name. A lead byte cut
      // off at the end of the text lands here too.
      return std::string();
    }
  }
  return out;
}

namespace {

// Extension without its dot, and the size bounds in bytes.
struct SizeRule {
  std::string_view ext;
  uint64_t lo;
  uint64_t hi;
};

// The 64-bit type matters: products such as 6 * GB don't fit in 32 bits.
constexpr uint64_t KB = 1024;
constexpr uint64_t MB = 1024 * KB;
constexpr uint64_t GB = 1024 * MB;

// Typical size ranges by extension; sizes are drawn log-uniformly inside.
constexpr SizeRule kSizes[] = {
    {"c", 200, 120 * KB},       {"h", 100, 60 * KB},        {"cc", 300, 150 * KB},
    {"cpp", 300, 150 * KB},     {"hpp", 100, 60 * KB},      {"rs", 200, 120 * KB},
    {"py", 0, 80 * KB},         {"js", 100, 400 * KB},      {"ts", 100, 120 * KB},
    {"tsx", 300, 60 * KB},      {"jsx", 300, 60 * KB},      {"mjs", 100, 200 * KB},
    {"cjs", 100, 200 * KB},     {"go", 200, 100 * KB},      {"java", 300, 80 * KB},
    {"kt", 300, 60 * KB},       {"swift", 300, 60 * KB},    {"rb", 100, 40 * KB},
    {"sh", 50, 20 * KB},        {"css", 100, 300 * KB},     {"scss", 100, 60 * KB},
    {"html", 300, 200 * KB},    {"json", 20, 400 * KB},     {"yml", 50, 10 * KB},
    {"yaml", 50, 10 * KB},      {"toml", 50, 8 * KB},       {"xml", 200, 300 * KB},
    {"md", 50, 60 * KB},        {"txt", 10, 200 * KB},      {"csv", 100, 20 * MB},
    {"log", 0, 50 * MB},        {"map", 1 * KB, 4 * MB},    {"pyc", 300, 200 * KB},
    {"o", 1 * KB, 4 * MB},      {"a", 10 * KB, 50 * MB},    {"so", 8 * KB, 80 * MB},
    {"rlib", 10 * KB, 40 * MB}, {"rmeta", 5 * KB, 10 * MB}, {"d", 200, 20 * KB},
    {"class", 500, 60 * KB},    {"jar", 20 * KB, 60 * MB},  {"pdf", 20 * KB, 30 * MB},
    {"docx", 10 * KB, 8 * MB},  {"doc", 20 * KB, 8 * MB},   {"xlsx", 8 * KB, 12 * MB},
    {"xls", 20 * KB, 12 * MB},  {"pptx", 50 * KB, 80 * MB}, {"odt", 10 * KB, 6 * MB},
    {"ods", 8 * KB, 6 * MB},    {"rtf", 2 * KB, 2 * MB},    {"epub", 200 * KB, 20 * MB},
    {"jpg", 300 * KB, 12 * MB}, {"jpeg", 300 * KB, 12 * MB}, {"heic", 800 * KB, 6 * MB},
    {"png", 2 * KB, 8 * MB},    {"gif", 10 * KB, 6 * MB},   {"webp", 10 * KB, 3 * MB},
    {"svg", 300, 300 * KB},     {"ico", 1 * KB, 200 * KB},  {"cr2", 18 * MB, 40 * MB},
    {"nef", 18 * MB, 40 * MB},  {"dng", 15 * MB, 60 * MB},  {"psd", 2 * MB, 400 * MB},
    {"xcf", 1 * MB, 200 * MB},  {"kra", 1 * MB, 100 * MB},  {"mp3", 2 * MB, 15 * MB},
    {"flac", 15 * MB, 80 * MB}, {"m4a", 2 * MB, 15 * MB},   {"ogg", 2 * MB, 12 * MB},
    {"opus", 1 * MB, 8 * MB},   {"wav", 5 * MB, 200 * MB},  {"mp4", 5 * MB, 4 * GB},
    {"mkv", 200 * MB, 6 * GB},  {"mov", 5 * MB, 3 * GB},    {"avi", 50 * MB, 2 * GB},
    {"webm", 1 * MB, 500 * MB}, {"srt", 20 * KB, 150 * KB}, {"zip", 10 * KB, 2 * GB},
    {"gz", 300, 200 * MB},      {"tgz", 10 * KB, 500 * MB}, {"xz", 10 * KB, 500 * MB},
    {"zst", 10 * KB, 500 * MB}, {"bz2", 10 * KB, 300 * MB}, {"7z", 100 * KB, 2 * GB},
    {"rar", 100 * KB, 2 * GB},  {"deb", 20 * KB, 300 * MB}, {"rpm", 20 * KB, 300 * MB},
    {"iso", 700 * MB, 6 * GB},  {"AppImage", 40 * MB, 400 * MB}, {"exe", 100 * KB, 300 * MB},
    {"msi", 1 * MB, 300 * MB},  {"dmg", 10 * MB, 2 * GB},   {"apk", 5 * MB, 200 * MB},
    {"crate", 5 * KB, 5 * MB},  {"whl", 10 * KB, 60 * MB},  {"pak", 50 * KB, 20 * MB},
    {"ttf", 20 * KB, 20 * MB},  {"otf", 20 * KB, 10 * MB},  {"woff2", 10 * KB, 500 * KB},
    {"mo", 1 * KB, 600 * KB},   {"ko", 5 * KB, 8 * MB},     {"sqlite", 32 * KB, 200 * MB},
    {"db", 8 * KB, 100 * MB},   {"journal", 8 * MB, 128 * MB}, {"pack", 10 * KB, 800 * MB},
    {"idx", 1 * KB, 40 * MB},   {"rev", 100, 4 * MB},       {"desktop", 200, 20 * KB},
    {"service", 200, 4 * KB},   {"conf", 30, 20 * KB},      {"cfg", 30, 20 * KB},
    {"ini", 30, 10 * KB},       {"pem", 1 * KB, 4 * KB},    {"crt", 1 * KB, 4 * KB},
    {"tex", 500, 200 * KB},     {"bib", 500, 100 * KB},     {"ipynb", 2 * KB, 20 * MB},
    {"sample", 400, 5 * KB},    {"trashinfo", 60, 300},     {"lock", 0, 600 * KB},
};

}  // namespace

uint64_t sizeFor(Rng &rng, std::string_view name) {
  // One file in thirty is empty whatever its kind: placeholders, lock files,
  // files cut short.
  if (rng.chance(1, 30)) return 0;
  // Only the last extension counts, so "x.tar.gz" is sized as "gz".
  const size_t dot = name.rfind('.');
  // A name without a dot, or ending in one, goes to the fallback range. A leading dot counts, so
  // ".conf" is sized as "conf".
  if (dot != std::string_view::npos && dot + 1 < name.size()) {
    std::string ext(name.substr(dot + 1));
    for (const SizeRule &r : kSizes) {
      // Equal lengths also keep the r.ext[i] reads below in bounds.
      if (r.ext.size() != ext.size()) continue;
      bool same = true;
      for (size_t i = 0; i < ext.size() && same; ++i) {
        // Both sides are folded because the table itself holds "AppImage"; "JPG" matches "jpg" the
        // same way.
        const char a = ext[i] >= 'A' && ext[i] <= 'Z' ? static_cast<char>(ext[i] - 'A' + 'a') : ext[i];
        const char b = r.ext[i] >= 'A' && r.ext[i] <= 'Z' ? static_cast<char>(r.ext[i] - 'A' + 'a') : r.ext[i];
        same = a == b;
      }
      // logUniform raises a lower bound of 0 to 1, so such rules draw from 1 to hi and subtract 1,
      // giving 0 to hi - 1.
      if (same) return r.lo == 0 ? rng.logUniform(1, r.hi) - 1 : rng.logUniform(r.lo, r.hi);
    }
  }
  // Reached with no usable extension or one the table lacks.
  return rng.logUniform(16, 64 * KB);
}

}  // namespace corpus
