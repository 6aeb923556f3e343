/* Compiles the engine's public header alone as strict C. */
#include "vtl_core.h"

int vtl_header_check(void) {
  vtl_query q = {0};
  return (int)sizeof(q) + (vtl_index_count(0) == 0);
}
