#pragma once
// The process's resident size, for tests that bound the server's memory (it runs in-process).

#include <unistd.h>

#include <cstddef>
#include <fstream>

namespace zel::test {

inline constexpr std::size_t kMiB = 1024 * 1024;

// The sanitizer builds' allocators ignore mallopt, keep freed blocks in quarantine or shadow every
// byte, so there the resident size says nothing of the server's own memory; the bounds are still
// checked.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kResidentSizeTells = false;
#else
inline constexpr bool kResidentSizeTells = true;
#endif

inline std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t size = 0;
  std::size_t resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace zel::test
