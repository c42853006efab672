/*
 * Puts a party on the waitlist. The request and the phone option are checked before a write opens;
 * inside it the day's number and the wait estimate are computed, and the entry is inserted,
 * logged, read back and announced. The estimate looks at tables alone, not at the parties already
 * waiting or at the preferred zones.
 */
#include "waitlist/join.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "activity/activity.hpp"
#include "common/api_error.hpp"
#include "common/ids.hpp"
#include "common/local_time.hpp"
#include "common/text.hpp"
#include "db/error.hpp"
#include "db/write.hpp"
#include "events/announcer.hpp"
#include "kiosk/options.hpp"
#include "settings/json_text.hpp"
#include "settings/lookup.hpp"

namespace zel::waitlist {
namespace {

// A range of the stored texts, which the creation index serves, rather than a date of each row.
constexpr const char* kDayCount = "SELECT COUNT(*) FROM waitlist_entries WHERE created_at >= ? AND created_at < ?";
constexpr const char* kBusyTables =
    "SELECT status, opened_at FROM restaurant_tables WHERE seats >= ? AND status != 'libre'";
constexpr const char* kInsertEntry =
    "INSERT INTO waitlist_entries (id, public_number, guest_name, phone, guest_count, preferred_zone_ids, "
    "accepted_zone_ids, accessibility_needs, status, estimated_wait_minutes, kiosk_device_id, created_by_user_id, "
    "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'waiting', ?, ?, ?, ?)";

constexpr std::int64_t kNoBusyTable = 15;
// Start of both minima in estimate_wait_minutes, so a lone range of 60 to 75 minutes counts as 45
// to 45 and gives 50.
constexpr std::int64_t kCeiling = 45;

struct Busy {
  std::string status;
  std::optional<std::string> opened_at;
};

// How soon a busy table frees up, as a low and a high guess in minutes.
std::pair<std::int64_t, std::int64_t> freeing_in(const Busy& table, Instant now) {
  if (table.status == "a_nettoyer") return {2, 5};
  if (table.status == "paiement_en_attente" || table.status == "addition_demandee") return {5, 10};
  // A sitting is taken to last an hour: opened 20 minutes ago gives 40 to 55. Elapsed time counts
  // up to 55, so a table open for 90 minutes still gives 5 to 20. A missing or unreadable opening
  // time leaves the full 60.
  std::int64_t minutes = 60;
  if (const auto opened = table.opened_at ? parse_rfc3339(*table.opened_at) : std::nullopt) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::minutes>(now - *opened).count();
    minutes = 60 - std::min<std::int64_t>(elapsed, 55);
  }
  return {minutes, minutes + 15};
}

void check_phone(const events::Env& env, const std::optional<std::string>& phone) {
  const auto required =
      settings::switched_on(settings::setting_at(waitlist_settings(env.settings), {"phone_required"}));
  // Blank text counts as no phone; the trimming serves this test and the phone is stored as given.
  if (required && (!phone || trim_white_space(*phone).empty())) {
    throw ApiError::bad_request("le telephone est requis pour rejoindre la liste d'attente");
  }
}

}  // namespace

std::string next_public_number(db::Database& db, Instant now) {
  const auto today = local_date_bounds(now);
  // Entries of any status count, so a cancelled one keeps its place in the numbering. After 0
  // entries comes A01, after 99 comes A100.
  const auto count = db::query_scalar<std::int64_t>(db, kDayCount, today.start, today.end);
  return fmt::format("A{:02}", count + 1);
}

std::int64_t estimate_wait_minutes(db::Database& db, Instant now, std::int64_t guest_count) {
  std::vector<Busy> busy;
  try {
    busy = db::query_all(
        db, kBusyTables,
        [](const db::Row& row) {
          return Busy{row.get<std::string>("status"), row.get<std::optional<std::string>>("opened_at")};
        },
        guest_count);
  } catch (const db::DbError&) {
    // The estimate falls back rather than stop the party from joining.
    return kNoBusyTable;
  }
  if (busy.empty()) return kNoBusyTable;
  std::int64_t low = kCeiling;
  std::int64_t high = kCeiling;
  for (const auto& table : busy) {
    const auto [a, b] = freeing_in(table, now);
    low = std::min(low, a);
    high = std::min(high, b);
  }
  // The result is at least 5 above the earliest guess: a lone table to clean, 2 to 5, gives max(7,
  // 5) = 7, and one opened 50 minutes ago, 10 to 25, gives max(15, 25) = 25.
  return std::max(low + 5, high);
}

WaitlistEntry create_waitlist_entry(const events::Env& env, const NewEntry& request) {
  if (request.guest_count <= 0) throw ApiError::bad_request("le nombre de personnes est requis");
  check_phone(env, request.phone);
  const auto id = new_id();
  const auto zones = nlohmann::json(request.preferred_zone_ids).dump();
  return db::write(env.pool, [&](db::Write& write) {
    auto& db = write.db();
    // One instant serves the day's bounds, the estimate and created_at, so an entry made around
    // midnight is numbered in the day it is stored under.
    const auto now = env.clock.now();
    const auto number = next_public_number(db, now);
    // The zones text fills both the preferred and the accepted column.
    db::exec(db, kInsertEntry, id, number, request.guest_name, request.phone, request.guest_count, zones, zones,
             request.accessibility_needs, estimate_wait_minutes(db, now, request.guest_count), request.kiosk_device_id,
             request.user_id, to_rfc3339(now));
    activity::log_activity(
        write, env.clock,
        {.user_id = request.user_id, .action = "waitlist.entry_created", .module = "waitlist", .detail = number});
    auto entry = load_waitlist_entry(db, id);
    events::Announcer announce(write, env.sink);
    announce_entry(announce, "waitlist.entry.created", entry);
    return entry;
  });
}

}  // namespace zel::waitlist
