#pragma once
// The background end of lapsed holds and sessions: a hold or session still 'active' whose
// expiry text is strictly earlier than the pass's instant is set 'expired'.

#include "events/env.hpp"

namespace zel::kiosk {

// The background loop's pass at the clock's time, each hold it ended announced as expired (a
// hold converted or cancelled since the selection is left out), each write on its own. Every
// failure is dropped; the next pass is the retry.
void expire_kiosk_claims(const events::Env& env);

}  // namespace zel::kiosk
