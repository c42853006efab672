#include "stock/manual_movement.hpp"

#include <fmt/format.h>

#include "activity/activity.hpp"
#include "db/transaction.hpp"

namespace zel::stock {

std::optional<StockItem> record_manual_movement(db::Pool& pool, const Clock& clock, const Movement& movement) {
  auto tx = db::Transaction::write(pool);
  record_movement(tx.db(), movement);
  auto item = find_item(tx.db(), movement.stock_item_id);
  if (!item) {
    tx.roll_back();
    return std::nullopt;
  }
  activity::log_activity(tx, clock,
                         {.user_id = movement.created_by_user_id,
                          .action = fmt::format("stock.{}", to_text(movement.type)),
                          .module = "stock",
                          .detail = item->name});
  tx.commit();
  return item;
}

}  // namespace zel::stock
