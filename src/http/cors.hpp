#pragma once

#include "http/router.hpp"

namespace zel::http {

// Open cross-origin access: preflights are answered at once, every other answer leaves with
// "access-control-allow-origin: *" and the "vary" names of the request headers it depends on.
Handler with_cors(Handler inner);

// The headers that every answer but a preflight leaves with, also the server's own refusals.
void allow_any_origin(Response& response);

}  // namespace zel::http
