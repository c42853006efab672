#pragma once

#include "http/router.hpp"

namespace zel::http {

// Open cross-origin access: preflights are answered at once, every other answer leaves with
// "access-control-allow-origin: *" and the "vary" names of the request headers it depends on.
Handler with_cors(Handler inner);

}  // namespace zel::http
