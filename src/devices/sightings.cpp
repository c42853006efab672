#include "devices/sightings.hpp"

#include <functional>

namespace zel::devices {
namespace {

// What an entry costs beside its address and agent, held twice (key and sighting): the map
// node, the times and the user, an id the server signed.
constexpr std::size_t kEntryOverhead = 192;

std::string pending_key(const SeenDevice& device) {
  // NUL never occurs in an address, and the agent is visible ASCII.
  std::string key = device.ip_address;
  key += '\0';
  key += device.user_agent;
  return key;
}

std::size_t entry_bytes(const std::string& key) { return kEntryOverhead + 2 * key.size(); }

}  // namespace

bool Sightings::note(SeenDevice device, Instant at) {
  auto key = pending_key(device);
  auto& shard = shards_[std::hash<std::string>{}(key) % shards_.size()];
  std::lock_guard lock(shard.mutex);
  if (const auto found = shard.pending.find(key); found != shard.pending.end()) {
    auto& noted = found->second;
    noted.last_at = at;
    if (device.user_id) noted.device.user_id = std::move(device.user_id);
    return true;
  }
  const auto bytes = entry_bytes(key);
  if (shard.bytes + bytes > kPendingBytesPerShard) {
    ++shard.refused;
    return false;
  }
  shard.bytes += bytes;
  if (!shard.oldest || at < *shard.oldest) shard.oldest = at;
  shard.pending.emplace(std::move(key), Sighting{.device = std::move(device), .first_at = at, .last_at = at});
  return true;
}

Sightings::Batch Sightings::take() {
  Batch batch;
  for (auto& shard : shards_) {
    std::unordered_map<std::string, Sighting> pending;
    {
      std::lock_guard lock(shard.mutex);
      pending.swap(shard.pending);
      batch.refused += shard.refused;
      shard.bytes = 0;
      shard.refused = 0;
      shard.oldest.reset();
    }
    for (auto& [key, sighting] : pending) batch.sightings.push_back(std::move(sighting));
  }
  return batch;
}

std::optional<Instant> Sightings::oldest() {
  std::optional<Instant> found;
  for (auto& shard : shards_) {
    std::lock_guard lock(shard.mutex);
    if (shard.oldest && (!found || *shard.oldest < *found)) found = shard.oldest;
  }
  return found;
}

}  // namespace zel::devices
