#pragma once
// The devices seen since the last write, kept in memory so that a request costs no database
// work on its I/O thread; a loop writes them to connected_devices a few seconds after the first
// of them was noted. Bounded in bytes whatever peers send: past the bound a new device waits for
// its next request after a write.

#include <array>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/clock.hpp"

namespace zel::devices {

struct SeenDevice {
  std::string ip_address;
  std::string user_agent;
  std::optional<std::string> user_id;  // the sub of a valid "Bearer " session token
};

struct Sighting {
  SeenDevice device;
  Instant first_at;
  Instant last_at;
};

// Bytes of pending sightings one shard holds; sixteen shards hold 4 MiB at most.
inline constexpr std::size_t kPendingBytesPerShard = 256 * 1024;

class Sightings {
 public:
  // Notes a request of `device` at `at`: the latest valid user wins, a request without one keeps
  // the noted user. False when `device` is new and its shard is full.
  bool note(SeenDevice device, Instant at);

  struct Batch {
    std::vector<Sighting> sightings;
    std::size_t refused = 0;  // new devices turned away since the last take
  };
  // Everything noted since the last take; the store starts empty again.
  Batch take();
  // When the oldest note still pending was made; none when nothing is pending.
  std::optional<Instant> oldest();

 private:
  struct Shard {
    std::mutex mutex;
    std::unordered_map<std::string, Sighting> pending;
    std::size_t bytes = 0;
    std::size_t refused = 0;
    std::optional<Instant> oldest;
  };
  std::array<Shard, 16> shards_;
};

}  // namespace zel::devices
