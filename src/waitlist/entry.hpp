#pragma once
// A party's place on the waitlist (waitlist_entries), its status words and its options.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/json_writer.hpp"
#include "db/pool.hpp"
#include "db/record.hpp"
#include "db/statement.hpp"
#include "events/env.hpp"
#include "events/sink.hpp"
#include "settings/store.hpp"

namespace zel::waitlist {

struct WaitlistEntry {
  std::string id;
  std::string public_number;
  std::optional<std::string> guest_name;
  std::optional<std::string> phone;
  std::int64_t guest_count = 1;
  std::string preferred_zone_ids;  // the column's JSON list text
  std::string accepted_zone_ids;
  std::optional<std::string> accessibility_needs;
  std::string status;
  std::optional<std::int64_t> estimated_wait_minutes;
  std::optional<std::string> kiosk_device_id;
  std::optional<std::string> kiosk_session_id;
  std::optional<std::string> created_by_user_id;
  std::string created_at;
  std::optional<std::string> called_at;
  std::optional<std::string> expires_at;

  using T = WaitlistEntry;
  static constexpr auto fields = db::fields(
      db::field("id", &T::id), db::field("public_number", &T::public_number), db::field("guest_name", &T::guest_name),
      db::field("phone", &T::phone), db::field("guest_count", &T::guest_count),
      db::field("preferred_zone_ids", &T::preferred_zone_ids), db::field("accepted_zone_ids", &T::accepted_zone_ids),
      db::field("accessibility_needs", &T::accessibility_needs), db::field("status", &T::status),
      db::field("estimated_wait_minutes", &T::estimated_wait_minutes),
      db::field("kiosk_device_id", &T::kiosk_device_id), db::field("kiosk_session_id", &T::kiosk_session_id),
      db::field("created_by_user_id", &T::created_by_user_id), db::field("created_at", &T::created_at),
      db::field("called_at", &T::called_at), db::field("expires_at", &T::expires_at));

  static WaitlistEntry from_row(const db::Row& row) { return db::from_row<WaitlistEntry>(row); }
  // What anyone holding the id may read: the personal fields are null.
  WaitlistEntry public_ticket() const;
};

// The entry's value form, keys sorted, under `event`, without a table.
void announce_entry(events::Announcer& announce, const char* event, const WaitlistEntry& entry);

// One of "waiting", "table_expected_soon", "called", "table_assigned", "seated", "absent",
// "cancelled", "expired", byte for byte.
bool is_waitlist_status(std::string_view text);

// 404 "entree de liste d'attente introuvable"; db::DbError.
WaitlistEntry load_waitlist_entry(db::Database& db, const std::string& id);
WaitlistEntry load_waitlist_entry(db::Pool& pool, const std::string& id);

// The "waitlist" member of the settings' "kiosk" section, whatever its type; null without one
// or when the settings cannot be read.
nlohmann::json waitlist_settings(settings::SettingsStore& settings);

inline constexpr std::int64_t kDefaultAssignmentMinutes = 4;

// "assignment_duration_minutes" when a JSON integer in the 64-bit range, unchanged; else 4.
std::int64_t waitlist_assignment_minutes(const nlohmann::json& options);

}  // namespace zel::waitlist
