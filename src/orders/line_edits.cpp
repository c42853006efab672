/*
 * Edits the lines of an order that can still be changed: adding one, setting a quantity, deleting
 * one. Each public function hands check_then_write two lambdas, a check that loads the order and
 * whatever the edit depends on, and a write that receives the check's result. In each write the
 * line's row is stored before set_subtotal_from_lines runs, because the subtotal is taken from the
 * stored rows. Portions of the dish are moved on the same transaction, and the announcement comes
 * last so that it carries the finished order.
 */
#include "orders/line_edits.hpp"

#include <algorithm>

#include "common/api_error.hpp"
#include "common/ids.hpp"
#include "db/statement.hpp"
#include "events/announcer.hpp"
#include "menu/portions.hpp"
#include "orders/announce.hpp"
#include "orders/line_amount.hpp"
#include "orders/line_checks.hpp"
#include "orders/load.hpp"
#include "orders/order_checks.hpp"
#include "orders/stock.hpp"

namespace zel::orders {
namespace {

constexpr const char* kInsertLine =
    "INSERT INTO order_items (id, order_id, menu_item_id, name_snapshot, price_snapshot, quantity, options_json, "
    "notes, status, created_at, portions_taken) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'pending', ?, ?)";
// Both columns change together: portions_taken is what the line can give back later, and it may be
// lower than the quantity.
constexpr const char* kSetQuantity = "UPDATE order_items SET quantity = ?, portions_taken = ? WHERE id = ?";
constexpr const char* kDeleteLine = "DELETE FROM order_items WHERE id = ?";

using RanOut = std::vector<std::string>;

// Takes portions of the dish and its recipe's stock for `portions` more.
RanOut take_portions(db::Database& db, const Clock& clock, const Dish& dish, std::int64_t portions) {
  RanOut ran_out;
  // Without a count there is nothing to decrement, but the recipe's stock is consumed all the
  // same.
  if (dish.quantity_available) {
    if (auto out = menu::decrement_quantity(db, dish.id, portions)) ran_out.push_back(std::move(*out));
  }
  consume_recipe_stock(db, clock, dish.id, portions);
  return ran_out;
}

// Portions are given back to the dish they came from, no more than the line took.
void give_back(db::Database& db, const StoredLine& line, std::int64_t portions) {
  if (line.menu_item_id && portions > 0) menu::restore_quantity(db, *line.menu_item_id, portions);
}

// Looks the line up under its order, so a line id belonging to another order is NotFound too.
StoredLine line_of(db::Database& db, const std::string& order_id, const std::string& line_id) {
  auto line = find_order_line(db, order_id, line_id);
  if (!line) throw OrderError::not_found();
  return std::move(*line);
}

}  // namespace

OrderWithItems add_order_item(const events::Env& env, const LineAddition& addition) {
  const auto& order_id = addition.order_id;
  const auto& line = addition.line;
  check_line_request(line);
  const auto check = [&](db::Database& db) {
    require_editable(load_order(db, order_id));
    if (addition.admit) addition.admit(db);
    // The count includes the line about to be inserted: with 500 stored, 501 is checked and
    // refused.
    check_order_line_count(stored_line_count(db, order_id) + 1);
    auto dish = find_dish(db, env.clock, line.menu_item_id);
    if (!dish) throw OrderError::invalid("plat introuvable");
    check_orderable(*dish, line.quantity);
    return std::move(*dish);
  };
  return check_then_write(env.pool, check, [&](db::Write& w, const Dish& dish) {
    auto& db = w.db();
    const auto now = now_rfc3339(env.clock);
    const double unit_price = dish.price_today;
    const auto offered = find_menu_options(db, dish.id);
    const auto options = addition.options_priced_by_menu
                             ? options_priced_by_menu(offered, line.options)
                             : options_priced_for_staff(offered, line.options, addition.may_discount);
    check_line_amount(line_amount(line.quantity, unit_price, options));
    // An uncounted dish records 0, so removing the line later returns nothing even if the dish has
    // been given a count since.
    const std::int64_t taken = dish.quantity_available ? line.quantity : 0;
    db::exec(db, kInsertLine, new_id(), order_id, dish.id, dish.name, unit_price, line.quantity,
             options_json_text(options), line.notes, now, taken);
    set_subtotal_from_lines(db, order_id, now);
    const auto ran_out = take_portions(db, env.clock, dish, line.quantity);
    events::Announcer announce(w, env.sink);
    return announce_lines_changed(db, announce, order_id, ran_out);
  });
}

OrderWithItems change_item_quantity(const events::Env& env, const QuantityChange& change) {
  struct Checked {
    StoredLine line;
    std::optional<Dish> dish;  // the line's dish, read for a raise only
  };
  check_line_quantity(change.quantity);
  const auto check = [&](db::Database& db) {
    require_editable(load_order(db, change.order_id));
    Checked checked{line_of(db, change.order_id, change.line_id), std::nullopt};
    // Signed difference: going from 2 to 5 gives 3, and only those 3 are checked against the dish.
    const auto added = change.quantity - checked.line.quantity;
    if (added > 0) {
      // Only a raise needs this right; lowering or repeating the quantity passes without it.
      if (!change.may_add_portions) throw ApiError::forbidden();
      // When the line has no dish id or the dish is not found, the raise is still accepted, and
      // the write then takes no portions.
      if (checked.line.menu_item_id) checked.dish = find_dish(db, env.clock, *checked.line.menu_item_id);
      if (checked.dish) check_orderable(*checked.dish, added);
    }
    return checked;
  };
  return check_then_write(env.pool, check, [&](db::Write& w, const Checked& checked) {
    auto& db = w.db();
    const auto& line = checked.line;
    const auto added = change.quantity - line.quantity;
    const auto& dish = checked.dish;
    auto taken = line.taken();
    RanOut emptied;
    if (added > 0 && dish) {
      emptied = take_portions(db, env.clock, *dish, added);
      if (dish->quantity_available) taken += added;
    } else if (added < 0) {
      // Capped by what the line took: a line of 5 that took 2, lowered to 1, has added = -4, so
      // min(4, 2) = 2 go back and taken becomes 0.
      const auto returned = std::min(-added, taken);
      give_back(db, line, returned);
      taken -= returned;
    }
    db::exec(db, kSetQuantity, change.quantity, taken, change.line_id);
    set_subtotal_from_lines(db, change.order_id, now_rfc3339(env.clock));
    events::Announcer announce(w, env.sink);
    return announce_lines_changed(db, announce, change.order_id, emptied);
  });
}

OrderWithItems remove_order_item(const events::Env& env, const std::string& order_id, const std::string& line_id) {
  const auto check = [&](db::Database& db) {
    require_editable(load_order(db, order_id));
    return line_of(db, order_id, line_id);
  };
  return check_then_write(env.pool, check, [&](db::Write& w, const StoredLine& line) {
    auto& db = w.db();
    db::exec(db, kDeleteLine, line_id);
    set_subtotal_from_lines(db, order_id, now_rfc3339(env.clock));
    // The row is already deleted; the amount comes from the copy that the check returned.
    give_back(db, line, line.taken());
    events::Announcer announce(w, env.sink);
    return announce_lines_changed(db, announce, order_id);
  });
}

}  // namespace zel::orders
