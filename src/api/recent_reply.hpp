#pragma once
// Boards that every screen polls, computed once per write and at most once a second, so that
// many screens cost what one does and none of them misses a write.

#include "api/routes.hpp"
#include "auth/claims.hpp"

namespace zel::api {

using Guard = auth::Claims (*)(const AppState&, const http::Request&);

// `handler`, whose reply must not depend on who asks, answered from its last successful reply
// until the pool commits a write or a second has passed on the state's clock. Requests that
// come while it computes, with no write since it began, wait for that reply instead of computing
// their own; one that comes after a write computes anew. A `guard` given checks every request
// first.
Handler from_last_second(Handler handler, Guard guard = nullptr);

}  // namespace zel::api
