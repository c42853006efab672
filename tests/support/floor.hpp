#pragma once
// The dining floor of a test server arranged straight in its database, and what the server
// announced meanwhile.

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "db/statement.hpp"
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

// `args` bound to the query's parameters in order.
template <class... Args>
std::int64_t sql_count(const AppState& state, const std::string& query, const Args&... args) {
  auto connection = state.pool->acquire();
  return db::query_scalar<std::int64_t>(connection.db(), query.c_str(), args...);
}
// The first column of every row, as text, "NULL" for a null value; `args` bound to the query's
// parameters in order.
template <class... Args>
std::vector<std::string> sql_column(const AppState& state, const std::string& query, const Args&... args) {
  auto connection = state.pool->acquire();
  const auto wrapped = fmt::format("WITH q(v) AS ({}) SELECT COALESCE(CAST(v AS TEXT), 'NULL') AS v FROM q", query);
  return db::query_all(connection.db(), wrapped.c_str(), db::column<std::string>("v"), args...);
}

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
