#pragma once

namespace zel::api {
class Routes;

// Guests' ratings of an order ("/api/client/feedback") and the staff's list of a period
// with its averages ("/api/feedback").
void register_feedback_routes(Routes& routes);

}  // namespace zel::api
