#pragma once
// The waitlist's routes ("/api/waitlist..."), registered by concern, and the expiry pass of its
// offers. The rules live in src/waitlist; here are the gates, the bodies and the events.

#include <string>

#include "state/app_state.hpp"
#include "waitlist/entry.hpp"

namespace zel::api {
class Routes;

void register_waitlist_routes(Routes& routes);

void register_waitlist_entry_routes(Routes& routes);
void register_waitlist_status_routes(Routes& routes);
void register_waitlist_table_routes(Routes& routes);

// One pass at the clock's time, each offer it ended announced.
void expire_waitlist_offers(const AppState& state);

waitlist::Env waitlist_env(const AppState& state);

// The entry in its JSON form under `event`, without a table.
void announce_entry(const AppState& state, const char* event, const waitlist::WaitlistEntry& entry);

}  // namespace zel::api
