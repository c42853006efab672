#pragma once
// Every change of an entry's status, with its history row (waitlist_status_history). There is
// no transition rule: staff may set any status from any other. A change in its own write
// announces the entry as "waitlist.entry.updated" (and "waitlist.entry.called" when called).

#include <optional>
#include <string>

#include "db/write.hpp"
#include "waitlist/entry.hpp"

namespace zel::waitlist {

struct StatusChange {
  std::string entry_id;
  std::string status;  // one of the eight words
  std::optional<std::string> user_id{};
  std::optional<std::string> reason{};
};

// Which statuses the entry may have for the change to apply.
enum class From {
  Any,
  Waiting,   // "waiting" or "table_expected_soon"
  Assigned,  // "table_assigned"
};

// The change in the caller's write: the entry as read back there, or none when its status is
// not `from` (nothing written then), the history row stamped `at`. "called" stamps called_at,
// any other status keeps it. 404 for an unknown entry; db::DbError (a word outside the CHECK
// list among them).
std::optional<WaitlistEntry> set_waitlist_status(db::Write& write, Instant at, const StatusChange& change,
                                                 From from = From::Any);

// The same in a write of its own.
WaitlistEntry set_waitlist_status(const events::Env& env, const StatusChange& change);

// A status taken from a request: 400 "statut invalide" before any read unless it is one of
// the eight words.
WaitlistEntry update_waitlist_status(const events::Env& env, const StatusChange& change);

// The entry's active offer expired and the entry "absent", in one write; the entry as
// changed. 404 for an unknown entry.
WaitlistEntry mark_waitlist_absent(const events::Env& env, const std::string& entry_id,
                                   const std::optional<std::string>& user_id);

}  // namespace zel::waitlist
