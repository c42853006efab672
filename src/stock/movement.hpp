#pragma once
// The movement journal's one writer. Every change of a stock item's level goes through
// record_movement, on the caller's write transaction, so that the journal row and the level
// commit or roll back together; the level moves in SQL, so concurrent relative moves all count.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/json_writer.hpp"
#include "db/database.hpp"
#include "db/record.hpp"
#include "db/statement.hpp"

namespace zel::stock {

enum class MovementType { Entree, Sortie, Ajustement, Perte };

// The stored texts, compared byte for byte.
std::optional<MovementType> parse_movement_type(std::string_view text);
std::string_view to_text(MovementType type);

struct Movement {
  std::string stock_item_id;
  MovementType type = MovementType::Entree;
  // The amount moved; for Ajustement, the new level.
  double quantity = 0;
  std::optional<std::string> reason{};
  std::optional<std::string> created_by_user_id{};  // none for the system's own moves
  std::string created_at;
};

// A journal row as stored; the type is the stored text, not parsed again.
struct StockMovement {
  std::string id;
  std::string stock_item_id;
  std::string movement_type;
  double quantity = 0;
  std::optional<std::string> reason;
  std::optional<std::string> created_by_user_id;
  std::string created_at;

  static constexpr auto fields = db::fields(
      db::field("id", &StockMovement::id), db::field("stock_item_id", &StockMovement::stock_item_id),
      db::field("movement_type", &StockMovement::movement_type), db::field("quantity", &StockMovement::quantity),
      db::field("reason", &StockMovement::reason), db::field("created_by_user_id", &StockMovement::created_by_user_id),
      db::field("created_at", &StockMovement::created_at));

  static StockMovement from_row(const db::Row& row) { return db::from_row<StockMovement>(row); }
};

// Inserts the journal row and changes the item's level: + for Entree, - for Sortie and Perte,
// the quantity itself for Ajustement. No floor: the level may go below zero. The new row's
// id. Throws db::DbError (an unknown item or user is refused by the row's references).
std::string record_movement(db::Database& db, const Movement& movement);

// Relative moves (not Ajustement) of several items at once, as for a sale by recipe: the
// journal rows in their order with a few statements, then each item's level changed once by
// the sum of its moves. Throws db::DbError, std::invalid_argument for an Ajustement.
void record_movements(db::Database& db, std::span<const Movement> movements);

}  // namespace zel::stock
