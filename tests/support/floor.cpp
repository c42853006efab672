/*
 * Writes zones, tables, orders and settings straight into the test database, each over a pooled
 * connection, and returns the generated ids that later calls take as references. Saving settings
 * also drops the server's cached copy. EventLog drains a receiver and parses each event's text
 * into JSON.
 */
#include "support/floor.hpp"

#include "common/ids.hpp"
#include "db/statement.hpp"

namespace zel::test {

std::string add_zone(const AppState& state, const std::string& name, std::int64_t sort_order) {
  const auto id = new_id();
  auto connection = state.pool->acquire();
  db::exec(connection.db(), "INSERT INTO table_zones (id, name, sort_order) VALUES (?, ?, ?)", id, name, sort_order);
  return id;
}

TableRef add_table(const AppState& state, const std::string& zone_id, const std::string& number) {
  TableRef table{new_id(), new_id()};
  auto connection = state.pool->acquire();
  db::exec(connection.db(),
           "INSERT INTO restaurant_tables (id, zone_id, number, qr_token, created_at) "
           "VALUES (?, ?, ?, ?, '2026-01-01T00:00:00+00:00')",
           table.id, zone_id, number, table.qr_token);
  return table;
}

// NULLIF stores an empty table_id as NULL, giving an order without a table. The number takes the
// id's first 8 characters: "1a2b3c4d-..." becomes "CMD-1a2b3c4d". created_at is bound twice, so
// updated_at starts equal to it.
std::string add_order(const AppState& state, const std::string& table_id, const std::string& status,
                      const std::string& created_at, double total) {
  const auto id = new_id();
  auto connection = state.pool->acquire();
  db::exec(connection.db(),
           "INSERT INTO orders (id, order_number, table_id, source, status, total, created_at, updated_at) "
           "VALUES (?, ?, NULLIF(?, ''), 'serveur', ?, ?, ?, ?)",
           id, "CMD-" + id.substr(0, 8), table_id, status, total, created_at, created_at);
  return id;
}

void store_settings(const AppState& state, const std::string& text) {
  {
    auto connection = state.pool->acquire();
    db::exec(connection.db(),
             "INSERT INTO app_settings (key, value, updated_at) VALUES ('app_settings', ?, 'x') "
             "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
             text);
  }
  // Comes after the write: invalidating first would let a read in between cache the old text
  // again.
  state.settings->invalidate();
}

std::vector<nlohmann::json> EventLog::take() {
  std::vector<nlohmann::json> out;
  for (;;) {
    auto next = receiver_.try_next();
    const auto* event = std::get_if<std::shared_ptr<const events::Publication>>(&next);
    // Whatever the receiver returns other than a publication ends the batch.
    if (!event) return out;
    out.push_back(nlohmann::json::parse((*event)->event.to_text()));
  }
}

// Consumes the events through take, so a later take no longer returns them.
std::vector<std::string> EventLog::take_names() {
  std::vector<std::string> names;
  for (const auto& event : take()) names.push_back(event["event"]);
  return names;
}

}  // namespace zel::test
