#include "settings/store.hpp"

#include "common/api_error.hpp"
#include "common/clock.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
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

std::optional<std::string> read_value(db::Database& db, const std::string& key) {
  return db::query_optional(db, kRead, db::column<std::string>("value"), key);
}

void write_value(db::Database& db, const Clock& clock, const std::string& key, const std::string& value) {
  db::exec(db, kUpsert, key, value, now_rfc3339(clock));
}

namespace {

std::optional<nlohmann::json> parsed_settings(const std::optional<std::string>& text) {
  if (!text) return nlohmann::json::object();
  return parse_stored_json(*text);
}

}  // namespace

std::optional<nlohmann::json> read_stored_settings(db::Database& db) {
  return parsed_settings(read_value(db, kSettingsKey));
}

nlohmann::json merged_over_defaults(nlohmann::json stored) {
  auto document = default_settings();
  merge_json(document, std::move(stored));
  return document;
}

SettingsStore::SettingsStore(std::shared_ptr<db::Pool> pool, std::shared_ptr<const Clock> clock)
    : pool_(std::move(pool)), clock_(std::move(clock)) {}

std::shared_ptr<const nlohmann::json> SettingsStore::effective() {
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    if (cached_) return cached_;
    generation = generation_;
  }
  // Read without the lock, so that readers never wait on one another's parse.
  std::shared_ptr<const nlohmann::json> loaded;
  {
    auto connection = pool_->acquire();
    loaded = std::make_shared<const nlohmann::json>(
        merged_over_defaults(stored(connection.db())->value.value_or(nlohmann::json::object())));
  }
  std::lock_guard lock(mutex_);
  // A write that committed meanwhile may or may not be in what was read: keep the copy only
  // when no write came in between.
  if (generation == generation_) cached_ = loaded;
  return loaded;
}

std::shared_ptr<const StoredDocument> SettingsStore::stored(db::Database& db) {
  auto text = read_value(db, kSettingsKey);
  {
    std::lock_guard lock(mutex_);
    if (parsed_ && parsed_->text == text) return parsed_;
  }
  // Parsed without the lock; when two callers parse at once, either text may stay, each being
  // checked against the row at every call.
  auto value = parsed_settings(text);
  auto parsed = std::make_shared<const StoredDocument>(StoredDocument{std::move(text), std::move(value)});
  std::lock_guard lock(mutex_);
  parsed_ = parsed;
  return parsed;
}

void SettingsStore::update(const std::function<bool(db::Write&, nlohmann::json&)>& change) {
  db::write(*pool_, [&](db::Write& write) {
    // After the commit, and before what the change announces: a reader that starts then, the
    // screens hearing of it among them, reads the new row.
    write.after_commit([this] { invalidate(); });
    auto document = read_stored_settings(write.db());
    if (!document) throw ApiError(500, kUnreadableDocument);
    if (change(write, *document)) write_value(write.db(), *clock_, kSettingsKey, document->dump());
  });
}

void SettingsStore::invalidate() {
  std::lock_guard lock(mutex_);
  ++generation_;
  cached_.reset();
}

}  // namespace zel::settings
