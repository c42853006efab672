#pragma once
// A party joins the waitlist: a number of the local day (A01, A02, ...) and a wait estimate
// from the busy tables large enough for it, both fixed at joining.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/statement.hpp"
#include "waitlist/entry.hpp"

namespace zel::waitlist {

struct NewEntry {
  std::optional<std::string> guest_name;
  std::optional<std::string> phone;
  std::int64_t guest_count = 1;
  std::vector<std::string> preferred_zone_ids;
  std::optional<std::string> accessibility_needs;
  std::optional<std::string> kiosk_device_id{};  // recorded as given
  std::optional<std::string> user_id{};          // the staff member who adds the party
};

// The entry as stored, numbered, inserted, logged and announced as "waitlist.entry.created" in
// one transaction so that two parties joining together get two numbers. 400 "le nombre de personnes est requis", 400
// "le telephone est requis pour rejoindre la liste d'attente" when the options require one; db::DbError.
WaitlistEntry create_waitlist_entry(const events::Env& env, const NewEntry& request);

// "A" and the count of the local day's entries plus one, at least two digits.
std::string next_public_number(db::Database& db, Instant now);

// 15 without a busy table of at least `guest_count` seats; else between 7 and 50. Never fails.
std::int64_t estimate_wait_minutes(db::Database& db, Instant now, std::int64_t guest_count);

}  // namespace zel::waitlist
