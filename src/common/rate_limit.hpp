#pragma once
// Events counted per key (a peer address, a kiosk) in memory over a sliding window, so that one
// device cannot fill the disk through a route open to it, whatever it sends.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/clock.hpp"

namespace zel {

class RateLimit {
 public:
  RateLimit(std::size_t limit, std::chrono::seconds window) : limit_(limit), window_(window) {}

  // Counts one event of `key` at `now` and says yes, unless the key had `limit` events in the
  // window that ends at `now`: then no, and nothing is counted. Past kMaxKeys keys seen within
  // the window a new key is refused too, so that many addresses cannot grow the memory.
  bool admit(std::string_view key, Instant now);

  static constexpr std::size_t kMaxKeys = 4096;

 private:
  const std::size_t limit_;
  const std::chrono::microseconds window_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::vector<Instant>> events_;  // within the window, oldest first
};

}  // namespace zel
