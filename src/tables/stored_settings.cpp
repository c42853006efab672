/*
 * Each call reads the settings row again and parses it; nothing is kept here between calls. A
 * missing row and unreadable text both end as an empty document, which each reader turns into an
 * answer of its own instead of an error.
 */
#include "tables/stored_settings.hpp"

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "settings/defaults.hpp"
#include "settings/json_text.hpp"
#include "settings/lookup.hpp"
#include "settings/store.hpp"
#include "tables/service.hpp"

namespace zel::tables {
namespace {

using nlohmann::json;

constexpr const char* kFallbackName = "Mirvo";

// None when the row is missing or its text is not one JSON value.
std::optional<json> stored_document(db::Database& db) {
  const auto text = settings::read_value(db, settings::kSettingsKey);
  if (!text) return std::nullopt;
  return settings::parse_stored_json(*text);
}

}  // namespace

bool qr_ordering_enabled(db::Database& db) {
  const auto document = stored_document(db);
  if (!document) return true;
  return settings::not_switched_off(settings::setting_at(*document, {"order_channels", "qr"}));
}

std::string restaurant_name(db::Database& db) {
  // Not const, because the defaults replace it whole when nothing usable is stored.
  auto document = stored_document(db);
  if (!document) document = settings::default_settings();
  const auto& name = settings::setting_at(*document, {"restaurant", "name"});
  return name.is_string() ? name.get<std::string>() : kFallbackName;
}

std::string default_attach_mode(db::Database& db) {
  const auto document = stored_document(db);
  if (!document) return std::string(kDefaultAttachMode);
  const auto& mode = settings::setting_at(*document, {"digital_menu", "attach_mode"});
  // The type test comes first, since get throws on a JSON value that is not a string. The mode
  // must match exactly: a stored "Automatic" falls through to the default.
  if (mode.is_string() && is_attach_mode(mode.get<std::string>())) return mode.get<std::string>();
  return std::string(kDefaultAttachMode);
}

}  // namespace zel::tables
