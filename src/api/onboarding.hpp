#pragma once

namespace zel::api {
class Routes;

// POST "/api/onboarding/send-verification" and POST "/api/onboarding/verify-code", open to all:
// they run before anyone can sign in.
void register_onboarding_routes(Routes& routes);

}  // namespace zel::api
