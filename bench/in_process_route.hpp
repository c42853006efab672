#pragma once
// A route answered in-process as the server answers it (router, guards, the deferred work on
// the calling thread), without sockets: the same work as the request over HTTP, for a line's
// baseline.

#include <string>

#include "http/router.hpp"
#include "state/app_state.hpp"
#include "support/http_client.hpp"

namespace zel::bench {

class InProcessRoute {
 public:
  InProcessRoute(const AppState& state, const std::string& target, const test::HeaderList& headers);

  // Throws unless the answer is 200.
  void answer() const;

 private:
  http::Router router_;
  http::Request request_;
};

}  // namespace zel::bench
