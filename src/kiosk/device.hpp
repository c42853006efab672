#pragma once
// The kiosks' gate: a provisioned device (kiosk_devices) proves itself with its token in the
// header "x-kiosk-token"; only the token's SHA-256 is stored, so a copy of the database admits
// no kiosk. The kiosk channel is on when kiosk.general.enabled is true and
// order_channels.kiosk is not false.

#include <optional>
#include <string>
#include <string_view>

#include "common/json_writer.hpp"
#include "db/record.hpp"
#include "db/statement.hpp"
#include "events/env.hpp"

namespace zel::kiosk {

inline constexpr const char* kTokenHeader = "x-kiosk-token";

struct KioskDevice {
  std::string id;
  std::string name;
  std::string token;  // the token's hash
  std::string status;
  std::string visible_zone_ids;
  std::optional<std::string> last_seen_at;
  std::optional<std::string> revoked_at;
  std::string created_at;
  std::string updated_at;

  // The replies carry every field but the token.
  static constexpr auto fields = db::fields(
      db::field("id", &KioskDevice::id), db::field("name", &KioskDevice::name),
      db::field("token", &KioskDevice::token).not_in_reply(), db::field("status", &KioskDevice::status),
      db::field("visible_zone_ids", &KioskDevice::visible_zone_ids),
      db::field("last_seen_at", &KioskDevice::last_seen_at), db::field("revoked_at", &KioskDevice::revoked_at),
      db::field("created_at", &KioskDevice::created_at), db::field("updated_at", &KioskDevice::updated_at));

  static KioskDevice from_row(const db::Row& row) { return db::from_row<KioskDevice>(row); }
};

// The lower-case hex SHA-256 of a clear token, as the token column stores it.
std::string kiosk_token_hash(std::string_view token);

// The device of the header's token, as read before its last-seen stamp, which the call then
// writes. ApiError 401 "token borne manquant" (no header, or not visible ASCII), 401 "borne
// inconnue", 403 "borne bloquee", 403 "borne desactivee"; db::DbError.
KioskDevice authenticate_kiosk(const events::Env& env, std::optional<std::string_view> token);

// The checks of authenticate_kiosk without its stamp, for a route that writes the stamp on a
// transaction of its own with stamp_kiosk, so that its success costs one commit.
KioskDevice identify_kiosk(const events::Env& env, std::optional<std::string_view> token);
// The device's last-seen stamp at the clock's time. Throws db::DbError.
void stamp_kiosk(db::Database& db, const Clock& clock, const std::string& device_id);

// Never fails: unreadable settings count as off.
bool kiosk_channel_enabled(settings::SettingsStore& settings);
// 403 "le canal borne est desactive" when the channel is off.
void check_kiosk_channel(settings::SettingsStore& settings);

// authenticate_kiosk, then check_kiosk_channel.
KioskDevice require_kiosk(const events::Env& env, std::optional<std::string_view> token);

}  // namespace zel::kiosk
