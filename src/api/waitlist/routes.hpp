#pragma once
// The waitlist's routes ("/api/waitlist..."), registered by concern. The rules live in
// src/waitlist; here are the gates, the bodies and the events.

namespace zel::api {
class Routes;

void register_waitlist_routes(Routes& routes);

void register_waitlist_entry_routes(Routes& routes);
void register_waitlist_status_routes(Routes& routes);
void register_waitlist_table_routes(Routes& routes);

}  // namespace zel::api
