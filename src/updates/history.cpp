/*
 * Reads the update_history table, newest first, and renders its entries as JSON. Each query
 * borrows a pool connection for the length of the call, and decode turns every row into an entry.
 */
#include "updates/history.hpp"

#include "db/statement.hpp"

namespace zel::updates {
namespace {

constexpr const char* kHistory =
    "SELECT id, previous_version, new_version, backup_filename, status, installed_at FROM update_history "
    "ORDER BY installed_at DESC";
constexpr const char* kLastUpdate =
    "SELECT id, previous_version, new_version, backup_filename, status, installed_at FROM update_history "
    "ORDER BY installed_at DESC LIMIT 1";

// The values are positional: their order here must stay that of the entry's members, whatever the
// order of the selected columns.
UpdateHistoryEntry decode(const db::Row& row) {
  return {row.get<std::string>("id"),          row.get<std::optional<std::string>>("previous_version"),
          row.get<std::string>("new_version"), row.get<std::optional<std::string>>("backup_filename"),
          row.get<std::string>("status"),      row.get<std::string>("installed_at")};
}

// The JSON type decides the key order: ordered_json keeps the order written here, starting with
// "id", while plain json sorts by key and starts with "backup_filename".
template <class Json>
Json members(const UpdateHistoryEntry& entry) {
  // Json() is null, so an absent text keeps its key.
  const auto or_null = [](const std::optional<std::string>& text) { return text ? Json(*text) : Json(); };
  return {{"id", entry.id},
          {"previous_version", or_null(entry.previous_version)},
          {"new_version", entry.new_version},
          {"backup_filename", or_null(entry.backup_filename)},
          {"status", entry.status},
          {"installed_at", entry.installed_at}};
}

}  // namespace

nlohmann::ordered_json UpdateHistoryEntry::to_list_json() const { return members<nlohmann::ordered_json>(*this); }
nlohmann::json UpdateHistoryEntry::to_map_json() const { return members<nlohmann::json>(*this); }

std::vector<UpdateHistoryEntry> update_history(db::Pool& pool) {
  auto connection = pool.acquire();
  return db::query_all(connection.db(), kHistory, decode);
}

std::optional<UpdateHistoryEntry> last_update(db::Pool& pool) {
  // Held in a named variable so that the connection outlives the query that runs on it.
  auto connection = pool.acquire();
  return db::query_optional(connection.db(), kLastUpdate, decode);
}

}  // namespace zel::updates
