#pragma once
// The device tracker: every request of the LAN server renews the row of its (address, user
// agent) pair in connected_devices, with the staff user whose token it carries.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>

#include "common/clock.hpp"
#include "db/pool.hpp"
#include "http/router.hpp"

namespace zel::devices {

struct SeenDevice {
  std::string ip_address;
  std::string user_agent;
  std::optional<std::string> user_id;  // the sub of a valid "Bearer " session token
};

// Who calls, as the tracker records it. The token is only verified, never looked up.
SeenDevice identify_device(const http::Request& request, std::string_view secret, Instant now);

// Inserts the pair's row, or renews its last_seen_at and user (a request without a valid token
// keeps the stored one) and clears its offline mark. Throws db::DbError.
void record_device(db::Pool& pool, const SeenDevice& device, const std::string& now);

// The keys written within the current second, so that a burst of requests of one device costs
// one write. Sharded: the I/O threads seldom meet on one lock.
class SameSecondFilter {
 public:
  // True when `key` was not yet offered within `second`.
  bool first_in(std::int64_t second, const std::string& key);

 private:
  struct Shard {
    std::mutex mutex;
    std::int64_t second = -1;
    std::unordered_set<std::string> keys;
  };
  std::array<Shard, 16> shards_;
};

// Wraps `inner`: a request whose write is due moves to the writers' pool for the upsert, then
// runs the route there. A failed write is logged and the request goes on; the answer is the
// route's, untouched.
http::Handler track(std::shared_ptr<db::Pool> pool, std::shared_ptr<const Clock> clock,
                    std::shared_ptr<const std::string> secret, http::Handler inner);

}  // namespace zel::devices
