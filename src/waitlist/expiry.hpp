#pragma once
// The background end of offers whose time has run out: an offer still active whose expiry
// text is strictly earlier than the pass's instant is expired, and its party, when it still
// holds the offered table, waits again.

#include <optional>
#include <string>
#include <vector>

#include "common/clock.hpp"
#include "db/pool.hpp"
#include "waitlist/entry.hpp"

namespace zel::waitlist {

struct LapsedOffer {
  std::string entry_id;
  std::string table_id;
  std::optional<WaitlistEntry> waiting;  // the entry put back to "waiting", when it was
};

// One pass at `now`: the offers it expired, in the order the database gave them, for the
// caller to announce. Each commits alone; a failure is dropped and the next pass is its retry.
std::vector<LapsedOffer> expire_waitlist_assignments(db::Pool& pool, Instant now);

// The background loop's pass at the clock's time, each offer it ended announced.
void expire_waitlist_offers(const events::Env& env);

}  // namespace zel::waitlist
