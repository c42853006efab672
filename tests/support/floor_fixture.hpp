#pragma once
// A test server on a clock that only moves when the test says so, with staff sessions by role.

#include <map>
#include <string>

#include "support/floor.hpp"
#include "support/server_fixture.hpp"

namespace zel::test {

inline Instant at(const char* rfc3339) { return parse_rfc3339(rfc3339).value(); }

class FloorTest : public ServerFixture {
 public:
  FloorTest() : ServerFixture(at("2026-06-15T10:00:00Z")) {}

  // A session of a new account of that role, the same one for the whole test.
  const HeaderList& as(const std::string& role) {
    auto& headers = sessions_[role];
    if (headers.empty()) headers = new_staff_session(state(), role);
    return headers;
  }
  std::string user_of(const std::string& role) {
    as(role);
    return sql_text("SELECT id FROM users WHERE name = ?", role);
  }

  EventLog events{*receiver};

 private:
  std::map<std::string, HeaderList> sessions_;
};

}  // namespace zel::test
