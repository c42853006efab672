#pragma once
// The background end of lapsed holds and sessions: a hold or session still 'active' whose
// expiry text is strictly earlier than the pass's instant is set 'expired'.

#include <string>
#include <vector>

#include "common/clock.hpp"
#include "db/pool.hpp"
#include "events/env.hpp"

namespace zel::kiosk {

struct ExpiredHold {
  std::string id;
  std::string table_id;
};

// One pass at `now`: the holds that this pass set 'expired' (a hold converted or cancelled
// since the selection is left out), for the caller to announce. Every failure is dropped; the
// next pass is the retry.
std::vector<ExpiredHold> expire_lapsed(db::Pool& pool, Instant now);

// The background loop's pass at the clock's time, each hold it ended announced as expired.
void expire_kiosk_claims(const events::Env& env);

}  // namespace zel::kiosk
