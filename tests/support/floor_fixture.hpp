#pragma once
// A test server on a clock that only moves when the test says so, with staff sessions by role.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "support/floor.hpp"
#include "support/staff.hpp"
#include "support/test_clock.hpp"
#include "support/test_server.hpp"

namespace zel::test {

inline Instant at(const char* rfc3339) { return parse_rfc3339(rfc3339).value(); }

class FloorTest : public ::testing::Test {
 public:
  const AppState& state() const { return server.state(); }

  // A session of a new account of that role, the same one for the whole test.
  const HeaderList& as(const std::string& role) {
    auto& headers = sessions_[role];
    if (headers.empty()) headers = new_staff_session(state(), role);
    return headers;
  }
  std::string user_of(const std::string& role) {
    as(role);
    return sql_value(state(), "SELECT id FROM users WHERE name = '" + role + "'");
  }

  std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>(at("2026-06-15T10:00:00Z"));
  TestServer server{clock};
  HttpClient client = server.client();
  EventLog events{server.state()};

 private:
  std::map<std::string, HeaderList> sessions_;
};

}  // namespace zel::test
