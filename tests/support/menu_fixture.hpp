#pragma once
// A server with a fixed clock, an admin session and the events it sends, for the menu tests.

#include <chrono>
#include <string>
#include <vector>

#include "common/clock.hpp"
#include "support/floor.hpp"
#include "support/server_fixture.hpp"

namespace zel::test {

// 2026-03-07T12:00:00Z
inline constexpr std::chrono::sys_seconds kMenuTestNow{std::chrono::seconds(1772884800)};

class MenuFixture : public ServerFixture {
 protected:
  MenuFixture() : ServerFixture(Instant(kMenuTestNow)) {}

  // The first column of every row, as text ("NULL" for a NULL); `args` bound to the query's
  // parameters in order.
  template <class... Args>
  std::vector<std::string> rows(const std::string& query, const Args&... args) {
    return sql_column(state(), query, args...);
  }

  // The events published so far, as sent on the WebSocket.
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (const auto& event : take_events()) out.push_back(event.to_text());
    return out;
  }

  HttpResponse send(const std::string& method, const std::string& target, const std::string& body = "{}",
                    const HeaderList& headers = {}) {
    return client.send_json(method, target, body, headers.empty() ? admin : headers);
  }

  HeaderList admin = new_staff_session(server.state(), "admin");
};

}  // namespace zel::test
