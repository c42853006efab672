#pragma once
// The background end of offers whose time has run out: an offer still active whose expiry
// text is strictly earlier than the pass's instant is expired, and its party, when it still
// holds the offered table, waits again.

#include "events/env.hpp"

namespace zel::waitlist {

// The background loop's pass at the clock's time: the offers it expired, in the order the
// database gave them, each committed alone with its announcements ("waitlist.entry.updated" for
// an entry put back to "waiting", then "waitlist.assignment.expired"). A failure is dropped and
// the next pass is its retry.
void expire_waitlist_offers(const events::Env& env);

}  // namespace zel::waitlist
