#include "platform/allocator.hpp"

#include <malloc.h>

namespace zel::platform {
namespace {

constexpr int kMmapThreshold = 128 * 1024;
constexpr int kTrimThreshold = 4 * 1024 * 1024;

}  // namespace

void tune_allocator() {
  mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}

}  // namespace zel::platform
