// Any byte string as an index file: the loader never crashes or reads out of
// bounds, and whatever it accepts can be read, searched and saved again
// byte for byte. Mapping the file accepts exactly what loading accepts and
// answers every search alike.
#include "vtl_core.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Scratch files live in memory where possible: every accepted input is saved,
// and a save flushes to disk.
std::string scratch(const char *what) {
  const char *dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  return std::string(dir) + "/vtl-fuzz-" + what + "-" + std::to_string(getpid());
}

bool write_file(const std::string &path, const uint8_t *data, size_t size) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(data, 1, size, f) == size;
  return fclose(f) == 0 && ok;
}

std::string read_file(const std::string &path) {
  std::string out;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string in = scratch("in"), out = scratch("out");
  if (!write_file(in, data, size)) return 0;
  vtl_index *idx = vtl_index_load(in.c_str());
  vtl_index *mapped = vtl_index_map(in.c_str());
  if ((idx == nullptr) != (mapped == nullptr)) abort();
  if (!idx) return 0;

  // Touch every record through the accessors.
  uint64_t n = vtl_index_count(idx);
  for (uint64_t i = 0; i < n; ++i) {
    volatile size_t len = strlen(vtl_index_path(idx, static_cast<uint32_t>(i)));
    (void)len;
    (void)vtl_index_isdir(idx, static_cast<uint32_t>(i));
  }
  uint32_t hits[64], mapped_hits[64];
  for (int mode = 0; mode < 3; ++mode) {
    vtl_query q{};
    q.text = "a b";
    q.mode = mode;
    q.sort = mode + 1;
    q.ascending = 1;
    const uint64_t got = vtl_index_search(idx, &q, hits, 64);
    if (vtl_index_search(mapped, &q, mapped_hits, 64) != got ||
        memcmp(hits, mapped_hits, got * sizeof hits[0]) != 0)
      abort();
  }
  vtl_index_free(mapped);

  // An accepted file saves back to the same bytes it was read from (minus
  // anything after the last pool).
  if (vtl_index_save(idx, out.c_str()) == 0) {
    std::string again = read_file(out);
    if (again.size() > size || memcmp(again.data(), data, again.size()) != 0) {
      // The reserved header field is written as 0 whatever was read.
      if (again.size() < 24 || memcmp(again.data(), data, 20) != 0 ||
          memcmp(again.data() + 24, data + 24, again.size() - 24) != 0)
        abort();
    }
  }
  vtl_index_free(idx);
  return 0;
}
