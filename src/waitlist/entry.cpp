#include "waitlist/entry.hpp"

#include <algorithm>
#include <array>

#include "common/api_error.hpp"
#include "db/error.hpp"
#include "kiosk/options.hpp"
#include "settings/json_text.hpp"
#include "settings/lookup.hpp"

namespace zel::waitlist {
namespace {

constexpr const char* kById = "SELECT * FROM waitlist_entries WHERE id = ?";

constexpr std::array<std::string_view, 8> kStatuses = {
    "waiting", "table_expected_soon", "called", "table_assigned", "seated", "absent", "cancelled", "expired"};

}  // namespace

WaitlistEntry WaitlistEntry::from_row(const db::Row& row) {
  return {.id = row.get<std::string>("id"),
          .public_number = row.get<std::string>("public_number"),
          .guest_name = row.get<std::optional<std::string>>("guest_name"),
          .phone = row.get<std::optional<std::string>>("phone"),
          .guest_count = row.get<std::int64_t>("guest_count"),
          .preferred_zone_ids = row.get<std::string>("preferred_zone_ids"),
          .accepted_zone_ids = row.get<std::string>("accepted_zone_ids"),
          .accessibility_needs = row.get<std::optional<std::string>>("accessibility_needs"),
          .status = row.get<std::string>("status"),
          .estimated_wait_minutes = row.get<std::optional<std::int64_t>>("estimated_wait_minutes"),
          .kiosk_device_id = row.get<std::optional<std::string>>("kiosk_device_id"),
          .kiosk_session_id = row.get<std::optional<std::string>>("kiosk_session_id"),
          .created_by_user_id = row.get<std::optional<std::string>>("created_by_user_id"),
          .created_at = row.get<std::string>("created_at"),
          .called_at = row.get<std::optional<std::string>>("called_at"),
          .expires_at = row.get<std::optional<std::string>>("expires_at")};
}

void WaitlistEntry::write(JsonWriter& out) const {
  out.begin_object()
      .field("id", id)
      .field("public_number", public_number)
      .field("guest_name", guest_name)
      .field("phone", phone)
      .field("guest_count", guest_count)
      .field("preferred_zone_ids", preferred_zone_ids)
      .field("accepted_zone_ids", accepted_zone_ids)
      .field("accessibility_needs", accessibility_needs)
      .field("status", status)
      .field("estimated_wait_minutes", estimated_wait_minutes)
      .field("kiosk_device_id", kiosk_device_id)
      .field("kiosk_session_id", kiosk_session_id)
      .field("created_by_user_id", created_by_user_id)
      .field("created_at", created_at)
      .field("called_at", called_at)
      .field("expires_at", expires_at)
      .end_object();
}

nlohmann::json WaitlistEntry::to_value() const {
  std::string text;
  JsonWriter out(text);
  write(out);
  return nlohmann::json::parse(text);
}

WaitlistEntry WaitlistEntry::public_ticket() const {
  auto ticket = *this;
  ticket.phone.reset();
  ticket.accessibility_needs.reset();
  return ticket;
}

void announce_entry(events::Publisher& publisher, const char* event, const WaitlistEntry& entry) {
  publisher.publish(events::Event::make(event, entry.to_value()));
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

std::int64_t waitlist_assignment_minutes(const nlohmann::json& options) {
  return settings::as_i64(settings::setting_at(options, {"assignment_duration_minutes"}))
      .value_or(kDefaultAssignmentMinutes);
}

}  // namespace zel::waitlist
