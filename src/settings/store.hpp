#pragma once
// The key-value table app_settings and the settings document kept under its key
// "app_settings". Readers take the stored document merged over the defaults, from memory
// while the row is unchanged; the row has one writer, SettingsStore::update, which reads,
// changes and writes it back inside one db::write (so that two writers never lose
// each other's change) and drops the copy in memory once that transaction has committed.
// The document is parsed once per text of the row, whoever wrote it.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "db/pool.hpp"

namespace zel::db {
class Database;
class Write;
}  // namespace zel::db

namespace zel::settings {

inline constexpr const char* kSettingsKey = "app_settings";
inline constexpr const char* kUnreadableDocument =
    "le document des parametres enregistre est illisible; il est conserve tel quel";

// The value of one key, when its row exists. Throws db::DbError.
std::optional<std::string> read_value(db::Database& db, const std::string& key);

// Creates the row or replaces its value, stamped with the current time, for the keys other
// than kSettingsKey (whose writer is SettingsStore::update). Throws db::DbError.
void write_value(db::Database& db, const Clock& clock, const std::string& key, const std::string& value);

// The document exactly as stored, without the defaults: an empty object when the row is
// missing, none when its text is not one JSON value. Throws db::DbError.
std::optional<nlohmann::json> read_stored_settings(db::Database& db);

// The stored document merged over a fresh copy of the defaults; one that is JSON but not an
// object replaces the defaults whole.
nlohmann::json merged_over_defaults(nlohmann::json stored);

// The settings row as one reading found it.
struct StoredDocument {
  std::optional<std::string> text;      // none when the row is missing
  std::optional<nlohmann::json> value;  // as read_stored_settings gives it
};

class SettingsStore {
 public:
  SettingsStore(std::shared_ptr<db::Pool> pool, std::shared_ptr<const Clock> clock);

  db::Pool& pool() { return *pool_; }
  // The clock that stamps the row, for the rows written beside it.
  const Clock& clock() const { return *clock_; }

  // The effective settings (a stored text that is not JSON counts as absent): one read of the
  // row when it was written since the last call, none otherwise. Throws db::DbError.
  std::shared_ptr<const nlohmann::json> effective();

  // The document as stored, without the defaults, read on the caller's connection: inside a
  // write transaction, the settings that transaction runs under, also when another writer or a
  // statement of its own changed the row since the last call. One read of the row each time,
  // parsed only when its text differs from the last one parsed. Throws db::DbError.
  std::shared_ptr<const StoredDocument> stored(db::Database& db);

  // In one write transaction: reads the stored document, lets `change` alter it and write
  // rows of its own on the same transaction, writes the document back as compact JSON (keys
  // in ascending order) and commits; when `change` answers false, nothing is written at all. A stored text that cannot
  // be read is never written over: ApiError 500 kUnreadableDocument, nothing written. Throws what `change` throws (the
  // transaction then rolls back) and db::DbError.
  void update(const std::function<bool(db::Write&, nlohmann::json&)>& change);

  // Drops the copy in memory, for whoever wrote the row by other means (a test arranging a
  // stored text).
  void invalidate();

 private:
  std::shared_ptr<db::Pool> pool_;
  std::shared_ptr<const Clock> clock_;
  std::mutex mutex_;
  std::uint64_t generation_ = 0;  // counts invalidations
  std::shared_ptr<const nlohmann::json> cached_;
  std::shared_ptr<const StoredDocument> parsed_;  // the last text parsed, kept by its text
};

}  // namespace zel::settings
