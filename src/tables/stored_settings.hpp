#pragma once
// The settings that the floor reads from the stored document as stored, not merged over the
// defaults, with each reader's own fallback.

#include <string>

#include <nlohmann/json.hpp>

#include "db/database.hpp"

namespace zel::tables {

// False only when "order_channels" → "qr" is the JSON boolean false. Throws db::DbError.
bool qr_ordering_enabled(db::Database& db);

// "restaurant" → "name" when it is a text; the built-in name without a readable document, and
// "Mirvo" with one that holds no text there. Throws db::DbError.
std::string restaurant_name(db::Database& db);

// "digital_menu" → "attach_mode" when it names a mode, else "code_required". Throws db::DbError.
std::string default_attach_mode(db::Database& db);

}  // namespace zel::tables
