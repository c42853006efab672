#pragma once
// The real server on a fixed clock, with manager sessions, rows arranged by SQL and the events
// it publishes kept for reading.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/loops.hpp"
#include "common/ids.hpp"
#include "devices/tracker.hpp"
#include "support/events.hpp"
#include "support/staff.hpp"
#include "support/test_clock.hpp"
#include "support/test_server.hpp"

namespace zel::test {

class Devices : public ::testing::Test {
 protected:
  struct Staff {
    std::string id;
    HeaderList headers;
  };

  Staff staff(const std::string& role) {
    const auto id = add_staff(server.state(), {.name = role, .role = role});
    return {id, bearer(token_for(server.state(), id))};
  }

  // Writes what the tracker noted, as its loop does every second.
  void write_sightings() {
    const auto& state = server.state();
    devices::write_sightings(*state.device_sightings, *state.new_devices, *state.pool);
  }

  // Starts the program's loop of that name alone, with its period; false when there is none.
  bool start_loop(const std::string& name, std::chrono::steady_clock::duration period) {
    std::vector<LoopSpec> found;
    for (auto& spec : background_loops()) {
      if (spec.name == name && spec.period == period) found.push_back(std::move(spec));
    }
    if (found.size() != 1) return false;
    spawn_loops(server.runtime(), server.state(), std::move(found));
    return true;
  }

  void sql(const std::string& text) { run_sql(server.state(), text); }
  std::string scalar(const std::string& query) { return sql_text(server.state(), query); }
  std::int64_t count(const std::string& from) { return std::stoll(scalar("SELECT COUNT(*) FROM " + from)); }

  // A tracked device row as the tracker would have left it, seen at `last_seen_at`.
  std::string device(const std::string& name, const std::string& last_seen_at, const std::string& user_id = "",
                     const std::string& agent = "") {
    const auto id = new_id();
    sql("INSERT INTO connected_devices (id, device_name, ip_address, connected_at, last_seen_at, user_agent, user_id) "
        "VALUES ('" +
        id + "', '" + name + "', '10.0.0.9', '" + last_seen_at + "', '" + last_seen_at + "', '" +
        (agent.empty() ? id : agent) + "', " + (user_id.empty() ? "NULL" : "'" + user_id + "'") + ")");
    return id;
  }

  HttpResponse send(const std::string& method, const std::string& target, const nlohmann::json& body,
                    const HeaderList& headers) {
    return client.send_json(method, target, body, headers);
  }
  HttpResponse post(const std::string& target, const HeaderList& headers) {
    return client.request("POST", target, "", headers);
  }

  std::vector<events::Event> take_events() { return test::take_events(*receiver); }

  std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>(parse_rfc3339("2026-03-14T10:00:00Z").value());
  TestServer server{clock};
  HttpClient client = server.client();
  std::unique_ptr<events::Receiver> receiver = server.state().events->subscribe();
  Staff admin = staff("admin");
  Staff gerant = staff("gerant");
  Staff serveur = staff("serveur");
};

}  // namespace zel::test
