/*
 * Reads single waitlist entries and the waitlist options for the code that joins, offers, expires
 * and changes status, and turns an entry into an event. The overload on a database reads through
 * the caller's connection, so inside a write it sees that write's own changes; the overload on a
 * pool borrows a connection and delegates to it.
 */
#include "waitlist/entry.hpp"

#include <algorithm>
#include <array>

#include "common/api_error.hpp"
#include "db/error.hpp"
#include "events/announcer.hpp"
#include "kiosk/options.hpp"
#include "settings/json_text.hpp"
#include "settings/lookup.hpp"

namespace zel::waitlist {
namespace {

constexpr const char* kById = "SELECT * FROM waitlist_entries WHERE id = ?";

constexpr std::array<std::string_view, 8> kStatuses = {
    "waiting", "table_expected_soon", "called", "table_assigned", "seated", "absent", "cancelled", "expired"};

}  // namespace

// Clears a copy, so the caller's entry keeps its phone and accessibility needs.
WaitlistEntry WaitlistEntry::public_ticket() const {
  auto ticket = *this;
  ticket.phone.reset();
  ticket.accessibility_needs.reset();
  return ticket;
}

void announce_entry(events::Announcer& announce, const char* event, const WaitlistEntry& entry) {
  announce.publish(events::Event::make(event, db::to_value<nlohmann::json>(entry)));
}

bool is_waitlist_status(std::string_view text) {
  return std::find(kStatuses.begin(), kStatuses.end(), text) != kStatuses.end();
}

WaitlistEntry load_waitlist_entry(db::Database& db, const std::string& id) {
  auto entry = db::query_optional(db, kById, WaitlistEntry::from_row, id);
  if (!entry) throw ApiError::not_found("entree de liste d'attente");
  return std::move(*entry);
}

WaitlistEntry load_waitlist_entry(db::Pool& pool, const std::string& id) {
  auto connection = pool.acquire();
  return load_waitlist_entry(connection.db(), id);
}

nlohmann::json waitlist_settings(settings::SettingsStore& settings) {
  return settings::setting_at(kiosk::kiosk_settings(settings), {"waitlist"});
}

// A stored 10 gives 10 and a missing member gives 4; zero and negative integers come back as they
// are, so a caller must allow for them.
std::int64_t waitlist_assignment_minutes(const nlohmann::json& options) {
  return settings::as_i64(settings::setting_at(options, {"assignment_duration_minutes"}))
      .value_or(kDefaultAssignmentMinutes);
}

}  // namespace zel::waitlist
