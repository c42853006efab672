#pragma once
// The real server on a fixed clock, with manager sessions, rows arranged by SQL and the events
// it publishes kept for reading.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/loops.hpp"
#include "common/ids.hpp"
#include "devices/tracker.hpp"
#include "support/server_fixture.hpp"

namespace zel::test {

class Devices : public ServerFixture {
 protected:
  // Writes what the tracker noted, as its loop does once the oldest note is a few seconds old.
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

  // A tracked device row as the tracker would have left it, seen at `last_seen_at`.
  std::string device(const std::string& name, const std::string& last_seen_at, const std::string& user_id = "",
                     const std::string& agent = "") {
    const auto id = new_id();
    sql("INSERT INTO connected_devices (id, device_name, ip_address, connected_at, last_seen_at, user_agent, user_id) "
        "VALUES (?, ?, '10.0.0.9', ?, ?, ?, NULLIF(?, ''))",
        id, name, last_seen_at, last_seen_at, (agent.empty() ? id : agent), user_id);
    return id;
  }

  HttpResponse send(const std::string& method, const std::string& target, const nlohmann::json& body,
                    const HeaderList& headers) {
    return client.send_json(method, target, body, headers);
  }
  HttpResponse post(const std::string& target, const HeaderList& headers) {
    return client.request("POST", target, "", headers);
  }

  StaffMember admin = staff_member("admin");
  StaffMember gerant = staff_member("gerant");
  StaffMember serveur = staff_member("serveur");
};

}  // namespace zel::test
