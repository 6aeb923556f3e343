// Test seam of the re-index (reindex.cpp); nothing else here.
#pragma once

#include <cstddef>

namespace vtl {

struct ReindexHooks {
  // Allocates each of the two new name pools of the compaction; null means
  // malloc. A test makes it fail to leave deleted records behind.
  void *(*pool_alloc)(size_t bytes);
};
ReindexHooks &reindex_hooks() noexcept;

}  // namespace vtl
