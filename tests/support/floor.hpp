#pragma once
// The dining floor of a test server arranged straight in its database, and what the server
// announced meanwhile.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "state/app_state.hpp"

namespace zel::test {

std::string add_zone(const AppState& state, const std::string& name, std::int64_t sort_order = 0);

struct TableRef {
  std::string id;
  std::string qr_token;
};

TableRef add_table(const AppState& state, const std::string& zone_id, const std::string& number);

// An order of the table (none for "") in that status, created at that RFC 3339 instant.
std::string add_order(const AppState& state, const std::string& table_id, const std::string& status,
                      const std::string& created_at, double total = 0);

// The stored settings document's text, as a save would leave it, whether or not it is JSON.
void store_settings(const AppState& state, const std::string& text);

std::int64_t sql_count(const AppState& state, const std::string& sql);
// The first column of every row, as text, "NULL" for a null value.
std::vector<std::string> sql_column(const AppState& state, const std::string& sql);

// The events a receiver has not handed out yet, each as its frame {"event", "table_id", "data"}.
class EventLog {
 public:
  explicit EventLog(events::Receiver& receiver) : receiver_(receiver) {}

  std::vector<nlohmann::json> take();
  // The names of the events taken.
  std::vector<std::string> take_names();

 private:
  events::Receiver& receiver_;
};

}  // namespace zel::test
