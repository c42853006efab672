#include "settings/store.hpp"

#include "common/clock.hpp"
#include "db/statement.hpp"
#include "settings/defaults.hpp"
#include "settings/json_text.hpp"
#include "settings/merge.hpp"

namespace zel::settings {
namespace {

constexpr const char* kRead = "SELECT value FROM app_settings WHERE key = ?";
constexpr const char* kUpsert =
    "INSERT INTO app_settings (key, value, updated_at) VALUES (?, ?, ?) "
    "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at";

}  // namespace

std::optional<std::string> read_value(SQLite::Database& db, const std::string& key) {
  return db::query_optional(
      db, kRead, [](const db::Row& row) { return row.get<std::string>("value"); }, key);
}

void write_value(SQLite::Database& db, const Clock& clock, const std::string& key, const std::string& value) {
  db::exec(db, kUpsert, key, value, now_rfc3339(clock));
}

nlohmann::json load_settings(SQLite::Database& db) {
  auto document = default_settings();
  const auto text = read_value(db, kSettingsKey);
  if (!text) return document;
  auto stored = parse_stored_json(*text);
  if (stored) merge_json(document, std::move(*stored));
  return document;
}

nlohmann::json load_settings(db::Pool& pool) {
  auto connection = pool.acquire();
  return load_settings(connection.db());
}

nlohmann::json load_stored_settings(SQLite::Database& db) {
  const auto text = read_value(db, kSettingsKey);
  if (!text) return nlohmann::json::object();
  auto stored = parse_stored_json(*text);
  return stored ? std::move(*stored) : nlohmann::json::object();
}

void store_settings(SQLite::Database& db, const Clock& clock, const nlohmann::json& document) {
  write_value(db, clock, kSettingsKey, document.dump());
}

}  // namespace zel::settings
