/*
 * Records a movement and reports its effect within one write transaction. The read-back follows
 * the movement, since the activity row needs the item's name and the event its new level.
 */
#include "stock/manual_movement.hpp"

#include <fmt/format.h>

#include "activity/activity.hpp"
#include "db/write.hpp"
#include "events/announcer.hpp"

namespace zel::stock {
namespace {

nlohmann::json stock_updated_data(const StockItem& item) {
  if (is_low(item)) {
    return {{"stock_item_id", item.id}, {"name", item.name}, {"quantity", item.quantity}, {"low", true}};
  }
  // Above the threshold, "low" is left out rather than sent as false.
  return {{"stock_item_id", item.id}, {"quantity", item.quantity}};
}

}  // namespace

std::optional<StockItem> record_manual_movement(db::Pool& pool, const Clock& clock, events::Sink& sink,
                                                const Movement& movement) {
  return db::write(pool, [&](db::Write& write) {
    record_movement(write.db(), movement);
    auto item = find_item(write.db(), movement.stock_item_id);
    if (!item) {
      // The movement has already been written here, so it must be undone before returning none.
      write.roll_back();
      return item;
    }
    activity::log_activity(write, clock,
                           {.user_id = movement.created_by_user_id,
                            .action = fmt::format("stock.{}", to_text(movement.type)),
                            .module = "stock",
                            .detail = item->name});
    // The level sent is the one read back: a Sortie of 3 from 10 announces 7.
    events::Announcer(write, sink).publish({"stock.updated", std::nullopt, stock_updated_data(*item)});
    return item;
  });
}

}  // namespace zel::stock
