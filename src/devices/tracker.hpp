#pragma once
// The device tracker: every request of the LAN server is noted in memory under its (address,
// user agent) pair, with the staff user whose token it carries; a loop writes the notes to
// connected_devices, so that neither the I/O threads nor the requests wait on the write lock.

#include <memory>
#include <string>

#include "common/clock.hpp"
#include "db/pool.hpp"
#include "devices/sightings.hpp"
#include "http/router.hpp"

namespace zel::devices {

// Who calls, as the tracker records it. The token is only verified, never looked up.
SeenDevice identify_device(const http::Request& request, std::string_view secret, Instant now);

// Wraps `inner`: notes the caller, then answers with the route's response, untouched.
http::Handler track(std::shared_ptr<Sightings> sightings, std::shared_ptr<const Clock> clock,
                    std::shared_ptr<const std::string> secret, http::Handler inner);

// Writes what was noted since the last call, one transaction for all: a new pair gets its row,
// a known one its last_seen_at and user (a request without a valid token keeps the stored one)
// and loses its offline mark. A failed row or transaction is logged; its notes are dropped.
void write_sightings(Sightings& sightings, db::Pool& pool);

}  // namespace zel::devices
