#include "platform/allocator.hpp"

#include <malloc.h>

namespace zel::platform {
namespace {

constexpr int kMmapThreshold = 128 * 1024;
// Each CHECK (x IN (...)) on a bound value opens and frees a temporary b-tree per statement;
// below this the heap handed that memory back at every write, a madvise whose TLB flush stops
// every thread of the process, several times per order.
constexpr int kTrimThreshold = 8 * 1024 * 1024;

}  // namespace

void tune_allocator() {
  mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}

}  // namespace zel::platform
