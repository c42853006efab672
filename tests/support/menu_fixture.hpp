#pragma once
// A server with a fixed clock, an admin session and the events it sends, for the menu tests.

#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "common/clock.hpp"
#include "support/staff.hpp"
#include "support/test_clock.hpp"
#include "support/test_server.hpp"
#include "events/event_hub.hpp"

namespace zel::test {

// 2026-03-07T12:00:00Z
inline constexpr std::chrono::sys_seconds kMenuTestNow{std::chrono::seconds(1772884800)};

class MenuFixture : public ::testing::Test {
 protected:
  // The first column of every row, as text ("NULL" for a NULL).
  std::vector<std::string> rows(const std::string& sql) {
    auto connection = server.state().pool->acquire();
    SQLite::Statement statement(connection.db(), sql);
    std::vector<std::string> out;
    while (statement.executeStep()) {
      const auto column = statement.getColumn(0);
      out.push_back(column.isNull() ? "NULL" : column.getString());
    }
    return out;
  }
  std::string value(const std::string& sql) {
    const auto all = rows(sql);
    return all.empty() ? "no row" : all.front();
  }
  void sql(const std::string& statements) { run_sql(server.state(), statements); }

  // The events published so far, as sent on the WebSocket.
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (;;) {
      auto next = receiver->try_next();
      const auto* event = std::get_if<std::shared_ptr<const events::Publication>>(&next);
      if (!event) return out;
      out.push_back((*event)->event.to_text());
    }
  }

  HttpResponse send(const std::string& method, const std::string& target, const std::string& body = "{}",
                    const HeaderList& headers = {}) {
    return client.send_json(method, target, body, headers.empty() ? admin : headers);
  }

  std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>(Instant(kMenuTestNow));
  TestServer server{clock};
  HttpClient client = server.client();
  HeaderList admin = new_staff_session(server.state(), "admin");
  std::unique_ptr<events::Receiver> receiver = server.state().events->subscribe();
};

}  // namespace zel::test
