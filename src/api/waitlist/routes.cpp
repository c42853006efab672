#include "api/waitlist/routes.hpp"

#include "api/routes.hpp"
#include "waitlist/expiry.hpp"

namespace zel::api {

void register_waitlist_routes(Routes& routes) {
  register_waitlist_entry_routes(routes);
  register_waitlist_status_routes(routes);
  register_waitlist_table_routes(routes);
}

void expire_waitlist_offers(const AppState& state) {
  for (const auto& offer : waitlist::expire_waitlist_assignments(*state.pool, state.clock->now())) {
    if (offer.waiting) announce_entry(state, "waitlist.entry.updated", *offer.waiting);
    broadcast_event(
        state, events::Event::for_table("waitlist.assignment.expired", offer.table_id, {{"entry_id", offer.entry_id}}));
  }
}

waitlist::Env waitlist_env(const AppState& state) { return {*state.pool, *state.clock, *state.settings}; }

void announce_entry(const AppState& state, const char* event, const waitlist::WaitlistEntry& entry) {
  broadcast_event(state, events::Event::make(event, entry.to_value()));
}

}  // namespace zel::api
