#pragma once
// The key-value table app_settings and the settings document kept under its key
// "app_settings". Readers take the stored document merged over the defaults; every writer of
// that row reads, changes and writes it back inside one db::Transaction::write, so that two
// writers never lose each other's change.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "db/pool.hpp"

namespace SQLite {
class Database;
}

namespace zel::settings {

inline constexpr const char* kSettingsKey = "app_settings";

// The value of one key, when its row exists. Throws db::DbError.
std::optional<std::string> read_value(SQLite::Database& db, const std::string& key);

// Creates the row or replaces its value, stamped with the current time. Throws db::DbError.
void write_value(SQLite::Database& db, const Clock& clock, const std::string& key, const std::string& value);

// The effective settings: the stored document merged over the defaults (a stored value that is
// not JSON counts as absent; one that is JSON but not an object replaces the defaults whole).
// Only a database failure is an error (db::DbError).
nlohmann::json load_settings(db::Pool& pool);
nlohmann::json load_settings(SQLite::Database& db);

// The document exactly as stored, without the defaults; an empty object when the row is
// missing or its text is not JSON. Throws db::DbError.
nlohmann::json load_stored_settings(SQLite::Database& db);

// Writes the whole document as compact JSON, keys in ascending order. Throws db::DbError.
void store_settings(SQLite::Database& db, const Clock& clock, const nlohmann::json& document);

}  // namespace zel::settings
