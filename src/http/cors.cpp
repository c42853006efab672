/*
 * Wraps a handler so that OPTIONS requests are answered without reaching it, while its other
 * answers go through the same header function that the preflight uses.
 */
#include "http/cors.hpp"

namespace zel::http {
namespace {

constexpr const char* kVary = "origin, access-control-request-method, access-control-request-headers";

}  // namespace

Handler with_cors(Handler inner) {
  return [inner = std::move(inner)](Request& request) {
    // The method alone marks a preflight, compared case-sensitively, whatever headers came with
    // it.
    if (request.method == "OPTIONS") {
      auto preflight = Response::empty(200);
      allow_any_origin(preflight);
      preflight.headers.add("access-control-allow-methods", "*");
      preflight.headers.add("access-control-allow-headers", "*");
      return preflight;
    }
    auto response = inner(request);
    response.and_then(allow_any_origin);
    return response;
  };
}

void allow_any_origin(Response& response) {
  response.headers.set("access-control-allow-origin", "*");
  response.headers.add("vary", kVary);
}

}  // namespace zel::http
