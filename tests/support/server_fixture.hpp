#pragma once
// The real server on a clock that moves only when the test says so, with its client, the events
// it publishes, staff sessions by role and reads of its database: what the modules' fixtures
// stand on.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "events/event_hub.hpp"
#include "support/events.hpp"
#include "support/local_zone.hpp"
#include "support/staff.hpp"
#include "support/test_clock.hpp"
#include "support/test_server.hpp"

namespace zel::test {

// Where most fixtures' clocks start.
inline const Instant kFixtureStart = parse_rfc3339("2026-03-14T10:00:00Z").value();

class ServerFixture : public ::testing::Test {
 public:
  struct StaffMember {
    std::string id;
    HeaderList headers;
  };

  // The clock stands at `start`; with a `zone`, the process's local time zone is that one from
  // before the server starts.
  explicit ServerFixture(Instant start = kFixtureStart, const char* zone = nullptr)
      : zone_(zone), clock(std::make_shared<FixedClock>(start)) {}

  const AppState& state() const { return server.state(); }

  // A new account of that role, named after it, and a session of it.
  StaffMember staff_member(const std::string& role) {
    const auto id = add_staff(state(), {.name = role, .role = role});
    return {id, bearer(token_for(state(), id))};
  }

  // Statements, or with `args` one statement with them bound to its parameters in order.
  template <class... Args>
  void sql(const std::string& statements, const Args&... args) {
    run_sql(state(), statements, args...);
  }
  // One statement with `args` bound, the schema's foreign keys and CHECK constraints off.
  template <class... Args>
  void unchecked_sql(const std::string& statement, const Args&... args) {
    run_unchecked_sql(state(), statement, args...);
  }
  // The first column of the first row as text, "NULL" for NULL, "no row" without one.
  template <class... Args>
  std::string sql_text(const std::string& query, const Args&... args) {
    return test::sql_text(state(), query, args...);
  }
  // The rows of a table, with its conditions if any: count("orders WHERE status = ?", "paid").
  template <class... Args>
  std::int64_t count(const std::string& from, const Args&... args) {
    return std::stoll(sql_text("SELECT COUNT(*) FROM " + from, args...));
  }

  // The events published since the last call, oldest first.
  std::vector<events::Event> take_events() { return test::take_events(*receiver); }
  std::vector<std::string> event_names() {
    std::vector<std::string> names;
    for (const auto& event : take_events()) names.push_back(event.event);
    return names;
  }

 private:
  LocalZone zone_;  // first in, last out: the server never sees it change

 public:
  std::shared_ptr<FixedClock> clock;
  TestServer server{clock};
  HttpClient client = server.client();
  std::unique_ptr<events::Receiver> receiver = server.state().events->subscribe();
};

}  // namespace zel::test
