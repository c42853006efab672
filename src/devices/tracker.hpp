#pragma once
// The device tracker: every request of the LAN server is noted in memory under its (address,
// user agent) pair, with the staff user whose token it carries; a loop writes the notes to
// connected_devices, so that neither the I/O threads nor the requests wait on the write lock.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "common/clock.hpp"
#include "common/rate_limit.hpp"
#include "db/pool.hpp"
#include "devices/sightings.hpp"
#include "http/router.hpp"

namespace zel::devices {

// New rows of devices without a staff user one peer address may make in an hour; past that its
// requests are served, not recorded.
inline constexpr std::size_t kNewDevicesPerHour = 60;
inline constexpr std::chrono::hours kNewDevicesWindow{1};
// Rows of devices nobody knows (never a staff user, neither trusted, blocked, renamed, typed nor
// given a role) kept, the most recently seen; the older ones are deleted.
inline constexpr std::size_t kKeptUnknownDevices = 5000;

// Who calls, as the tracker records it. The token is only verified, never looked up.
SeenDevice identify_device(const http::Request& request, std::string_view secret, Instant now);

// Wraps `inner`: notes the caller, then answers with the route's response, untouched.
http::Handler track(std::shared_ptr<Sightings> sightings, std::shared_ptr<const Clock> clock,
                    std::shared_ptr<const std::string> secret, http::Handler inner);

// How long a sighting may wait for the others of its moment. Every commit empties the page
// cache of every other connection, so the tracker commits once for all of them, and well
// within the offline watch's two minutes.
inline constexpr std::chrono::seconds kSightingsDelay{4};

// Writes what was noted since the last call, one transaction for all: a known pair gets its
// last_seen_at and user (a request without a valid token keeps the stored one) and loses its
// offline mark; a new one gets its row when it carries a staff user or `new_rows` admits its
// address; then the unknown devices past the kept number go. A failed row or transaction is
// logged; its notes are dropped.
void write_sightings(Sightings& sightings, RateLimit& new_rows, db::Pool& pool);
// write_sightings once the oldest sighting pending was noted kSightingsDelay before `now`.
void write_due_sightings(Sightings& sightings, RateLimit& new_rows, db::Pool& pool, Instant now);

}  // namespace zel::devices
