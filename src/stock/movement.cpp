/*
 * Writes stock movements to the journal and applies them to the items' levels, one at a time for
 * every type or in batches for relative moves. The journal keeps the quantity as given, and the
 * type alone tells its direction. Neither path opens a transaction, so the caller must hold one
 * for the row and the level to stay together.
 */
#include "stock/movement.hpp"

#include <array>
#include <map>
#include <stdexcept>
#include <utility>

#include "common/ids.hpp"
#include "db/insert_rows.hpp"
#include "db/statement.hpp"

namespace zel::stock {
namespace {

constexpr const char* kInsertHead =
    "INSERT INTO stock_movements (id, stock_item_id, movement_type, quantity, reason, created_by_user_id, created_at)";
// Must match the columns named in kInsertHead and the values bound in both insert paths, in the
// same order.
constexpr std::size_t kColumns = 7;
constexpr const char* kRaise = "UPDATE stock_items SET quantity = quantity + ? WHERE id = ?";
constexpr const char* kLower = "UPDATE stock_items SET quantity = quantity - ? WHERE id = ?";
constexpr const char* kSet = "UPDATE stock_items SET quantity = ? WHERE id = ?";

// Serves both directions of the conversion. A type missing here would be stored as an empty text.
constexpr std::array<std::pair<MovementType, std::string_view>, 4> kTexts = {{
    {MovementType::Entree, "entree"},
    {MovementType::Sortie, "sortie"},
    {MovementType::Ajustement, "ajustement"},
    {MovementType::Perte, "perte"},
}};

const std::string& single_insert() {
  // Built on the first call and kept, so the pointer from c_str() stays valid.
  static const std::string sql = db::multi_row_insert(kInsertHead, kColumns, 1);
  return sql;
}

const char* level_change(MovementType type) {
  switch (type) {
    case MovementType::Entree:
      return kRaise;
    case MovementType::Sortie:
    case MovementType::Perte:
      return kLower;
    case MovementType::Ajustement:
      break;
  }
  // A type without a case of its own would land here and overwrite the level, so a new relative
  // type needs one above.
  return kSet;
}

}  // namespace

std::optional<MovementType> parse_movement_type(std::string_view text) {
  for (const auto& [type, name] : kTexts) {
    if (name == text) return type;
  }
  return std::nullopt;
}

std::string_view to_text(MovementType type) {
  for (const auto& [known, name] : kTexts) {
    if (known == type) return name;
  }
  return {};
}

void record_movements(db::Database& db, std::span<const Movement> movements) {
  // Each item with the sum of its moves, added in their order.
  std::map<std::string, double, std::less<>> changes;
  for (const auto& movement : movements) {
    // This loop ends before the first insert, so an Ajustement anywhere in the batch throws with
    // nothing written.
    if (movement.type == MovementType::Ajustement) throw std::invalid_argument("an adjustment sets the level alone");
    changes[movement.stock_item_id] += movement.type == MovementType::Entree ? movement.quantity : -movement.quantity;
  }
  db::insert_rows(db, kInsertHead, kColumns, movements, [](db::RowValues& values, const Movement& movement) {
    values.row(new_id(), movement.stock_item_id, to_text(movement.type), movement.quantity, movement.reason,
               movement.created_by_user_id, movement.created_at);
  });
  // The sums are signed, so kRaise serves both ways: a Sortie of 2 and a Perte of 1 on one item
  // add -3 once.
  for (const auto& [item, change] : changes) db::exec(db, kRaise, change, item);
}

std::string record_movement(db::Database& db, const Movement& movement) {
  auto id = new_id();
  db::exec(db, single_insert().c_str(), id, movement.stock_item_id, to_text(movement.type), movement.quantity,
           movement.reason, movement.created_by_user_id, movement.created_at);
  // The three level statements take the quantity, then the id, so one call binds any of them.
  db::exec(db, level_change(movement.type), movement.quantity, movement.stock_item_id);
  return id;
}

}  // namespace zel::stock
