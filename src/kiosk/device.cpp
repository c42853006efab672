/*
 * Admits a kiosk by its token in stages that callers can use apart. Identification reads and
 * checks the device, authentication adds the last-seen stamp, and the full gate then checks the
 * kiosk channel. Each stage throws on refusal, so a later one runs only for a device that passed
 * the earlier ones.
 */
#include "kiosk/device.hpp"

#include "auth/credentials.hpp"
#include "common/api_error.hpp"
#include "common/text.hpp"
#include "db/error.hpp"
#include "db/transaction.hpp"
#include "db/write.hpp"
#include "kiosk/options.hpp"
#include "settings/json_text.hpp"
#include "settings/lookup.hpp"

namespace zel::kiosk {
namespace {

constexpr const char* kByToken = "SELECT * FROM kiosk_devices WHERE token = ?";
constexpr const char* kStamp = "UPDATE kiosk_devices SET last_seen_at = ? WHERE id = ?";

}  // namespace

// The hash has no salt, so a token always gives the same text and its row can be found by
// equality.
std::string kiosk_token_hash(std::string_view token) { return auth::sha256_hex(token); }

KioskDevice identify_kiosk(const events::Env& env, std::optional<std::string_view> token) {
  if (!token || !is_visible_ascii(*token)) throw ApiError(401, "token borne manquant");
  std::optional<KioskDevice> device;
  {
    auto connection = env.pool.acquire();
    device = db::query_optional(connection.db(), kByToken, KioskDevice::from_row, kiosk_token_hash(*token));
  }
  if (!device) throw ApiError(401, "borne inconnue");
  // Status is looked at only after the token has matched, so an unknown token gets 401 and a known
  // but barred device 403.
  if (device->status == "blocked") throw ApiError(403, "borne bloquee");
  if (device->status == "disabled") throw ApiError(403, "borne desactivee");
  return std::move(*device);
}

// Takes the caller's database so that the stamp can join a transaction already open, as order
// confirmation does.
void stamp_kiosk(db::Database& db, const Clock& clock, const std::string& device_id) {
  db::exec(db, kStamp, now_rfc3339(clock), device_id);
}

KioskDevice authenticate_kiosk(const events::Env& env, std::optional<std::string_view> token) {
  auto device = identify_kiosk(env, token);
  db::write(env.pool, [&](db::Database& db) { stamp_kiosk(db, env.clock, device.id); });
  return device;
}

bool kiosk_channel_enabled(settings::SettingsStore& settings) {
  try {
    const auto document = settings.effective();
    const auto& channel = settings::setting_at(*document, {"order_channels", "kiosk"});
    const auto& enabled = settings::setting_at(*document, {"kiosk", "general", "enabled"});
    return settings::switched_on(enabled) && settings::not_switched_off(channel);
  } catch (const db::DbError&) {
    // A database error closes the channel instead of reaching the caller.
    return false;
  }
}

void check_kiosk_channel(settings::SettingsStore& settings) {
  if (!kiosk_channel_enabled(settings)) throw ApiError(403, "le canal borne est desactive");
}

KioskDevice require_kiosk(const events::Env& env, std::optional<std::string_view> token) {
  auto device = authenticate_kiosk(env, token);
  // The stamp is already written here, so a kiosk refused because the channel is off still counts
  // as seen.
  check_kiosk_channel(env.settings);
  return device;
}

}  // namespace zel::kiosk
