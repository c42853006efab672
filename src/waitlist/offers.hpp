#pragma once
// Offers of a free table to a waiting party (waitlist_assignments): made for a few minutes,
// confirmed when the party sits down, expired when it does not come forward. An offer ends only
// while it is still active, so that of two ends racing, one applies and the other sees none.

#include <optional>
#include <string>

#include "db/statement.hpp"
#include "waitlist/entry.hpp"

namespace zel::waitlist {

struct ActiveOffer {
  std::string id;
  std::string table_id;
};

enum class OfferEnd { Confirmed, Expired };

// Ends the entry's active offer; the offer ended, or none when it had none. Throws db::DbError.
std::optional<ActiveOffer> end_active_offer(db::Database& db, const std::string& entry_id, OfferEnd end);

// The entry as changed and the table it was given or seated at.
struct TableMove {
  WaitlistEntry entry;
  std::string table_id;
};

// A new active offer and the entry "table_assigned", with its activity row, in one write,
// announced as "waitlist.entry.updated" then "waitlist.table.assigned". 404 unknown entry; 400 "cette
// entree n'est plus en attente", "cette table n'est pas disponible" (unknown, not libre or under a live kiosk hold),
// "cette table n'a pas assez de places pour ce groupe"; 409 "table ou entree deja attribuee"; db::DbError.
TableMove assign_waitlist_table(const events::Env& env, const std::string& entry_id, const std::string& table_id,
                                const std::optional<std::string>& user_id);

// The active offer confirmed, its table "occupee" and the entry "seated", in one write,
// announced as "waitlist.entry.updated" then "waitlist.guest.seated".
// 400 "aucune attribution active pour cette entree"; db::DbError.
TableMove confirm_waitlist_seated(const events::Env& env, const std::string& entry_id,
                                  const std::optional<std::string>& user_id);

}  // namespace zel::waitlist
