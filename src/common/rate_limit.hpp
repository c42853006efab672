#pragma once
// Events counted per key (a peer address, a kiosk) in memory over a sliding window, so that one
// device cannot fill the disk through a route open to it, whatever it sends.

#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/clock.hpp"

namespace zel {

// The refusal of a key past its limit, with status 429.
inline constexpr const char* kTooManyTries = "trop de tentatives, reessayez dans quelques minutes";

class RateLimit {
 public:
  RateLimit(std::size_t limit, std::chrono::seconds window) : limit_(limit), window_(window) {}

  // Counts one event of `key` at `now` and says yes, unless the key had `limit` events in the
  // window that ends at `now`: then no, and nothing is counted. At most kMaxKeys keys are
  // held, so that many addresses cannot grow the memory: a new key takes the place of the one
  // heard from longest ago, refused attempts included, so a newcomer is never turned away
  // for the others' sake.
  bool admit(std::string_view key, Instant now);

  static constexpr std::size_t kMaxKeys = 4096;

 private:
  struct Key {
    std::string name;
    std::vector<Instant> events;  // within the window, oldest first
  };

  const std::size_t limit_;
  const std::chrono::microseconds window_;
  std::mutex mutex_;
  std::list<Key> keys_;                                                   // the one heard from longest ago first
  std::unordered_map<std::string_view, std::list<Key>::iterator> index_;  // views of the names in keys_
};

}  // namespace zel
