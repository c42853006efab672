#pragma once
// A dish's counted portions (menu_items.quantity_available) and the status that follows them,
// on the caller's transaction so that it commits or rolls back with the order or the report
// that moves them. Each throws db::DbError.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/database.hpp"

namespace zel::menu {

// Whether a dish with `left` counted portions and that status has just run out: it becomes
// en_rupture.
bool runs_out(std::int64_t left, std::string_view status);

// Takes portions from a dish whose portions are counted. The dish's id when this call ran it
// out: it was disponible or menu_du_jour and is en_rupture now.
std::optional<std::string> decrement_quantity(db::Database& db, const std::string& menu_item_id, std::int64_t quantity);

// Gives portions back to a counted dish, never past the most a dish may hold; one that had run
// out and has portions again is disponible.
void restore_quantity(db::Database& db, const std::string& menu_item_id, std::int64_t quantity);

// The kitchen's report: en_rupture with no portion left, whatever the dish's status. An id that
// names no dish changes nothing.
void mark_run_out(db::Database& db, const std::string& menu_item_id);

}  // namespace zel::menu
