// Any query text and field values over a small fixed index: the search never
// crashes, returns at most `limit` distinct valid records, and the engine's
// checks stay inside their buffers. The same index with search aids, its
// walks and name-order ranges always tried, answers with the same rows.
#include "internal.h"
#include "query.h"
#include "vtl_core.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

vtl_index *fixture() {
  vtl_index *idx = vtl_index_new();
  const char *dirs[] = {"/", "/home/u", "/home/u/src", "/home/u/Photos 2024", "C:\\x\\"};
  for (uint32_t d = 0; d < 5; ++d)
    vtl::add_dir(idx, dirs[d], strlen(dirs[d]), d == 0 ? vtl::kNone : d - 1);
  const char *names[] = {"README", "Readme.md", "old_readme.txt", "a?c", "abc", ".pdf",
                         "report.pdf.", "archive.tar.gz", "\xC3\x84pfel", "photo.JPG",
                         "src", "main.cpp", "*", "x y", "\xFF\xFE", "a"};
  for (uint32_t k = 0; k < 16; ++k)
    vtl::add_rec(idx, names[k], strlen(names[k]), k % 6 == 5 ? vtl::kNone : k % 5,
                 k * 1000, 1600000000 + k * 86400, static_cast<uint8_t>(k % 3));
  vtl::rebuild_byte_freq(idx);
  return idx;
}

uint64_t take(const uint8_t *&p, size_t &n, size_t bytes) {
  uint64_t v = 0;
  for (size_t k = 0; k < bytes && n > 0; ++k, --n) v = (v << 8) | *p++;
  return v;
}

vtl_index *fixture_with_aids() {
  vtl_index *idx = fixture();
  if (vtl_index_prepare(idx, nullptr) != 0) abort();
  return idx;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static vtl_index *idx = fixture();
  static vtl_index *aided = fixture_with_aids();
  const uint8_t *p = data;
  size_t n = size;
  vtl_query q{};
  q.mode = static_cast<int32_t>(take(p, n, 1) % 4);
  q.keep_case = static_cast<int32_t>(take(p, n, 1) & 1);
  q.kind = static_cast<int32_t>(take(p, n, 1) % 4);
  q.min_size = take(p, n, 1) * 100;
  q.max_size = take(p, n, 1) * 1000;
  q.mtime_min = static_cast<int64_t>(take(p, n, 1)) * 86400 * 10;
  q.mtime_max = static_cast<int64_t>(take(p, n, 1)) * 86400 * 200;
  q.sort = static_cast<int32_t>(take(p, n, 1) % 6);
  q.ascending = static_cast<int32_t>(take(p, n, 1) & 1);
  int32_t limit = static_cast<int32_t>(take(p, n, 1) % 20);
  // The rest: query text, then (after a 0x01 byte) the extension list.
  std::string rest(reinterpret_cast<const char *>(p), n);
  std::string text = rest, exts;
  size_t cut = rest.find('\x01');
  if (cut != std::string::npos) {
    text = rest.substr(0, cut);
    exts = rest.substr(cut + 1);
  }
  text = text.c_str();  // the engine reads NUL-terminated text
  exts = exts.c_str();
  q.text = text.c_str();
  q.exts = exts.c_str();

  uint32_t out[32];
  uint64_t got = vtl_index_search(idx, &q, out, limit);
  if (got > static_cast<uint64_t>(limit < 1 ? 0 : limit)) abort();
  for (uint64_t a = 0; a < got; ++a) {
    if (out[a] >= vtl_index_count(idx)) abort();
    for (uint64_t b = a + 1; b < got; ++b)
      if (out[a] == out[b]) abort();
  }

  uint32_t with[32];
  vtl::SearchHooks &hooks = vtl::search_hooks();
  hooks.walk = 1;
  hooks.lead = 1;
  const uint64_t got_with = vtl_index_search(aided, &q, with, limit);
  hooks = vtl::SearchHooks{};
  if (got_with != got || memcmp(with, out, got * sizeof(uint32_t)) != 0) abort();
  return 0;
}
