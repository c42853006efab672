#include "devices/tracker.hpp"

#include "auth/tokens.hpp"
#include "common/ids.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"
#include "devices/device_key.hpp"

namespace zel::devices {
namespace {

constexpr const char* kUpsert =
    "INSERT INTO connected_devices (id, device_name, device_type, ip_address, user_agent, connected_at, "
    "last_seen_at, user_id) VALUES (?, ?, NULL, ?, ?, ?, ?, ?)\n"
    "ON CONFLICT(ip_address, user_agent) DO UPDATE SET last_seen_at = excluded.last_seen_at, "
    "user_id = COALESCE(excluded.user_id, connected_devices.user_id), offline_notified_at = NULL";

constexpr std::string_view kBearer = "Bearer ";

std::optional<std::string> token_user(const http::Headers& headers, std::string_view secret, Instant now) {
  const auto value = headers.get("authorization");
  if (!value || value->empty() || !is_visible_ascii(*value) || !value->starts_with(kBearer)) return std::nullopt;
  auto claims = auth::decode_token(secret, value->substr(kBearer.size()), now);
  if (!claims) return std::nullopt;
  return std::move(claims->sub);
}

void upsert(db::Database& db, const Sighting& sighting) {
  const auto& device = sighting.device;
  db::exec(db, kUpsert, new_id(), "Appareil " + device.ip_address, device.ip_address, device.user_agent,
           to_rfc3339(sighting.first_at), to_rfc3339(sighting.last_at), device.user_id);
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
    const auto now = clock->now();
    sightings->note(identify_device(request, *secret, now), now);
    return inner(request);
  };
}

void write_sightings(Sightings& sightings, db::Pool& pool) {
  const auto batch = sightings.take();
  if (batch.refused > 0) {
    logger()->warn("{} appareils non enregistres: trop d'appareils nouveaux en une seconde", batch.refused);
  }
  if (batch.sightings.empty()) return;
  try {
    auto tx = db::Transaction::write(pool);
    for (const auto& sighting : batch.sightings) {
      try {
        upsert(tx.db(), sighting);
      } catch (const db::DbError& e) {
        if (!e.is_constraint_violation()) throw;
        logger()->warn("appareil non enregistre ({}, {}): {}", sighting.device.ip_address, sighting.device.user_agent,
                       e.what());
      }
    }
    tx.commit();
  } catch (const std::exception& e) {
    logger()->warn("{} appareils non enregistres: {}", batch.sightings.size(), e.what());
  }
}

}  // namespace zel::devices
