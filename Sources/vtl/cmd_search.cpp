// vtl search (placeholder until the search command lands).
#include "cli.h"

#include <cstdio>

namespace vtlcli {
int cmd_search(int, char **) {
  fprintf(stderr, "vtl search: not built yet\n");
  return kUsage;
}
}  // namespace vtlcli
