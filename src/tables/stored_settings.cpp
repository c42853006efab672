#include "tables/stored_settings.hpp"

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "settings/defaults.hpp"
#include "settings/json_text.hpp"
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

const json* setting_at(const json& document, const char* section, const char* key) {
  if (!document.is_object()) return nullptr;
  const auto outer = document.find(section);
  if (outer == document.end() || !outer->is_object()) return nullptr;
  const auto inner = outer->find(key);
  return inner == outer->end() ? nullptr : &*inner;
}

bool qr_ordering_enabled(db::Database& db) {
  const auto document = stored_document(db);
  if (!document) return true;
  const auto* qr = setting_at(*document, "order_channels", "qr");
  return !(qr && qr->is_boolean() && !qr->get<bool>());
}

std::string restaurant_name(db::Database& db) {
  auto document = stored_document(db);
  if (!document) document = settings::default_settings();
  const auto* name = setting_at(*document, "restaurant", "name");
  return name && name->is_string() ? name->get<std::string>() : kFallbackName;
}

std::string default_attach_mode(db::Database& db) {
  const auto document = stored_document(db);
  const auto* mode = document ? setting_at(*document, "digital_menu", "attach_mode") : nullptr;
  if (mode && mode->is_string() && is_attach_mode(mode->get<std::string>())) return mode->get<std::string>();
  return std::string(kDefaultAttachMode);
}

}  // namespace zel::tables
