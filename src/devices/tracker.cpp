#include "devices/tracker.hpp"

#include <functional>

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

std::string filter_key(const SeenDevice& device) {
  // NUL never occurs in the parts: the agent and token are visible ASCII, the address digits.
  std::string key = device.ip_address;
  key += '\0';
  key += device.user_agent;
  key += '\0';
  if (device.user_id) key += *device.user_id;
  return key;
}

}  // namespace

SeenDevice identify_device(const http::Request& request, std::string_view secret, Instant now) {
  return {.ip_address = request.remote_ip,
          .user_agent = device_user_agent(request.headers),
          .user_id = token_user(request.headers, secret, now)};
}

void record_device(db::Pool& pool, const SeenDevice& device, const std::string& now) {
  db::with_write_connection(pool, [&](db::Database& db) {
    return db::exec(db, kUpsert, new_id(), "Appareil " + device.ip_address, device.ip_address, device.user_agent, now,
                    now, device.user_id);
  });
}

bool SameSecondFilter::first_in(std::int64_t second, const std::string& key) {
  auto& shard = shards_[std::hash<std::string>{}(key) % shards_.size()];
  std::lock_guard lock(shard.mutex);
  if (shard.second != second) {
    shard.keys.clear();
    shard.second = second;
  }
  return shard.keys.insert(key).second;
}

http::Handler track(std::shared_ptr<db::Pool> pool, std::shared_ptr<const Clock> clock,
                    std::shared_ptr<const std::string> secret, http::Handler inner) {
  auto filter = std::make_shared<SameSecondFilter>();
  auto route = std::make_shared<const http::Handler>(std::move(inner));
  return [pool, clock, secret, filter, route](http::Request& request) {
    const auto now = clock->now();
    auto device = identify_device(request, *secret, now);
    const auto second = std::chrono::floor<std::chrono::seconds>(now).time_since_epoch().count();
    if (!filter->first_in(second, filter_key(device))) return (*route)(request);
    return http::Response::defer(
        http::Exec::Write, [pool, route, device = std::move(device), now = to_rfc3339(now), request]() mutable {
          try {
            record_device(*pool, device, now);
          } catch (const std::exception& e) {
            logger()->warn("appareil non enregistre ({}, {}): {}", device.ip_address, device.user_agent, e.what());
          }
          return (*route)(request);
        });
  };
}

}  // namespace zel::devices
