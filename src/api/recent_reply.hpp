#pragma once
// Boards that every screen polls, computed once a second at most, so that many screens cost
// what one does.

#include "api/routes.hpp"
#include "auth/claims.hpp"

namespace zel::api {

using Guard = auth::Claims (*)(const AppState&, const http::Request&);

// `handler`, whose reply must not depend on who asks, answered for a second from its last
// successful reply, on the state's clock. Requests that come while it computes wait for that
// reply instead of computing their own. A `guard` given checks every request first.
Handler from_last_second(Handler handler, Guard guard = nullptr);

}  // namespace zel::api
