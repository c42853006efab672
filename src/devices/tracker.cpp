/*
 * Turns requests that pass through track into notes in memory, and later writes those notes as
 * device rows. On the request side, identify_device builds the address, agent and user, and
 * Sightings keeps them. On the writing side, write_due_sightings checks the age of the oldest
 * note, write_sightings drains the store, and record_sighting updates or inserts one row per note.
 * The two sides meet only in the Sightings object, so both must be given the same one.
 */
#include "devices/tracker.hpp"

#include "auth/tokens.hpp"
#include "common/ids.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "devices/device_key.hpp"

namespace zel::devices {
namespace {

// COALESCE keeps the stored user when the sighting has none: with 'u1' stored and NULL bound,
// user_id stays 'u1'.
constexpr const char* kRenewDevice =
    "UPDATE connected_devices SET last_seen_at = ?, user_id = COALESCE(?, user_id), offline_notified_at = NULL "
    "WHERE ip_address = ? AND user_agent = ?";
constexpr const char* kInsertDevice =
    "INSERT INTO connected_devices (id, device_name, device_type, ip_address, user_agent, connected_at, "
    "last_seen_at, user_id) VALUES (?, ?, NULL, ?, ?, ?, ?, ?)";
// A row nobody knows: as the tracker made it, never seen with a staff user.
constexpr const char* kPruneUnknownDevices =
    "DELETE FROM connected_devices WHERE id IN (SELECT id FROM connected_devices WHERE user_id IS NULL "
    "AND is_trusted = 0 AND is_blocked = 0 AND role_assigned IS NULL AND device_type IS NULL "
    "AND device_name = 'Appareil ' || ip_address ORDER BY last_seen_at DESC LIMIT -1 OFFSET ?)";

constexpr std::string_view kBearer = "Bearer ";

std::optional<std::string> token_user(const http::Headers& headers, std::string_view secret, Instant now) {
  const auto value = headers.get("authorization");
  if (!value || value->empty() || !is_visible_ascii(*value) || !value->starts_with(kBearer)) return std::nullopt;
  auto claims = auth::decode_token(secret, value->substr(kBearer.size()), now);
  if (!claims) return std::nullopt;
  return std::move(claims->sub);
}

enum class SightingOutcome { Renewed, Added, Refused };

// The pair's row renewed or, when it has none, made: for a staff user's device always, for any
// other when its address may still add one.
SightingOutcome record_sighting(db::Database& db, RateLimit& new_rows, const Sighting& sighting) {
  const auto& device = sighting.device;
  const auto last_at = to_rfc3339(sighting.last_at);
  // The update doubles as the existence test: zero changed rows means the pair has no row yet, so
  // no separate read is needed.
  if (db::exec(db, kRenewDevice, last_at, device.user_id, device.ip_address, device.user_agent) > 0) {
    return SightingOutcome::Renewed;
  }
  // The user is tested first, so a staff device never reaches admit and spends nothing of its
  // address's allowance. The limit is judged at first_at, when the request came, not when the
  // batch is written.
  if (!device.user_id && !new_rows.admit(device.ip_address, sighting.first_at)) return SightingOutcome::Refused;
  db::exec(db, kInsertDevice, new_id(), "Appareil " + device.ip_address, device.ip_address, device.user_agent,
           to_rfc3339(sighting.first_at), last_at, device.user_id);
  return SightingOutcome::Added;
}

}  // namespace

SeenDevice identify_device(const http::Request& request, std::string_view secret, Instant now) {
  return {.ip_address = request.remote_ip,
          .user_agent = device_user_agent(request.headers),
          .user_id = token_user(request.headers, secret, now)};
}

http::Handler track(std::shared_ptr<Sightings> sightings, std::shared_ptr<const Clock> clock,
                    std::shared_ptr<const std::string> secret, http::Handler inner) {
  return [sightings, clock, secret, inner = std::move(inner)](http::Request& request) {
    // One instant serves both the token check and the time of the note.
    const auto now = clock->now();
    // The result is ignored: a device refused by a full shard still gets its response, and
    // write_sightings logs the refusals later.
    sightings->note(identify_device(request, *secret, now), now);
    return inner(request);
  };
}

void write_sightings(Sightings& sightings, RateLimit& new_rows, db::Pool& pool) {
  // The store is emptied before the transaction opens, so requests can go on noting while it runs.
  const auto batch = sightings.take();
  if (batch.refused > 0) {
    logger()->warn("{} appareils non enregistres: trop d'appareils nouveaux en quelques secondes", batch.refused);
  }
  if (batch.sightings.empty()) return;
  std::size_t added = 0;
  std::size_t unrecorded = 0;
  try {
    db::write(pool, [&](db::Database& db) {
      for (const auto& sighting : batch.sightings) {
        // Caught per row, a constraint violation drops only that sighting; any other database
        // error is rethrown and abandons the whole batch.
        try {
          const auto done = record_sighting(db, new_rows, sighting);
          added += done == SightingOutcome::Added ? 1 : 0;
          unrecorded += done == SightingOutcome::Refused ? 1 : 0;
        } catch (const db::DbError& e) {
          if (!e.is_constraint_violation()) throw;
          logger()->warn("appareil non enregistre ({}, {}): {}", sighting.device.ip_address, sighting.device.user_agent,
                         e.what());
        }
      }
      // Only new rows grow the table; renewals alone never make it longer.
      if (added > 0) db::exec(db, kPruneUnknownDevices, static_cast<std::int64_t>(kKeptUnknownDevices));
    });
  } catch (const db::DbError& e) {
    // Each second while the disk is full: the database says that itself, once a minute.
    if (!e.cannot_write()) logger()->warn("{} appareils non enregistres: {}", batch.sightings.size(), e.what());
  } catch (const std::exception& e) {
    logger()->warn("{} appareils non enregistres: {}", batch.sightings.size(), e.what());
  }
  if (unrecorded > 0) {
    logger()->warn("{} appareils non enregistres: trop d'appareils nouveaux pour leur adresse en une heure",
                   unrecorded);
  }
}

// With the oldest note at 10:00:00, a call at 10:00:03 does nothing, and one at 10:00:04 writes
// what is pending, newer notes included.
void write_due_sightings(Sightings& sightings, RateLimit& new_rows, db::Pool& pool, Instant now) {
  const auto oldest = sightings.oldest();
  if (oldest && now - *oldest >= kSightingsDelay) write_sightings(sightings, new_rows, pool);
}

}  // namespace zel::devices
