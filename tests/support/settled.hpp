#pragma once
// A router's answer as the server would write it: deferred work run here, on the caller.

#include "http/message.hpp"

namespace zel::test {

inline http::Response settled(http::Response response) {
  while (response.deferred) {
    const auto deferred = response.deferred;
    response = deferred->work();
  }
  return response;
}

}  // namespace zel::test
