/*
 * Turns a request's lines into a priced plan without touching the database while deciding.
 * read_menu first gathers the distinct dishes with their options and recipes; plan_lines then
 * walks the lines in order against that read, keeping a running count of portions per counted
 * dish, and recipe_sales derives stock movements from the accepted lines. A refusal is carried
 * inside the plan rather than thrown, so callers have to look at it before using the rest.
 */
#include "orders/line_plan.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include <fmt/format.h>

#include "common/api_error.hpp"
#include "db/compensated_sum.hpp"
#include "menu/portions.hpp"
#include "orders/line_amount.hpp"
#include "orders/order_error.hpp"

namespace zel::orders {
namespace {

constexpr const char* kGuestSource = "client_qr";

std::vector<std::string> distinct_dish_ids(const std::vector<NewOrderItemDto>& lines) {
  std::vector<std::string> ids;
  // The views point into the strings of `lines`, which outlive this set.
  std::unordered_set<std::string_view> seen;
  for (const auto& line : lines) {
    if (seen.insert(line.menu_item_id).second) ids.push_back(line.menu_item_id);
  }
  return ids;
}

// What this order has left of a dish's counted portions, line after line.
struct CountedPortions {
  // A private copy whose quantity and status are lowered as lines are planned; the menu read
  // itself stays unchanged.
  Dish now;
  std::size_t last_line = 0;
  std::int64_t taken = 0;
};

}  // namespace

MenuRead read_menu(db::Database& db, const Clock& clock, const std::vector<NewOrderItemDto>& lines) {
  const auto ids = distinct_dish_ids(lines);
  MenuRead read{.day = menu_day(clock), .dishes = {}};
  if (ids.empty()) return read;
  auto options = find_menu_options(db, ids);
  auto recipes = find_recipes(db, ids);
  for (auto& dish : find_dishes(db, clock, ids)) {
    // Copied first because the dish is moved from below while its id is still needed as the key.
    const auto id = dish.id;
    read.dishes.emplace(
        id, MenuDish{.dish = std::move(dish), .options = std::move(options[id]), .recipe = std::move(recipes[id])});
  }
  return read;
}

LinePlan plan_lines(const MenuRead& menu, const CreateOrderDto& request) {
  LinePlan plan;
  plan.lines.reserve(request.items.size());
  db::CompensatedSum subtotal;
  std::unordered_map<std::string_view, CountedPortions> counted;
  try {
    for (std::size_t n = 0; n < request.items.size(); ++n) {
      const auto& line = request.items[n];
      check_line_request(line);
      const auto found = menu.dishes.find(line.menu_item_id);
      if (found == menu.dishes.end()) throw OrderError::invalid(fmt::format("plat introuvable: {}", line.menu_item_id));
      const auto& dish = found->second;
      // The first line naming a counted dish stores the copy and later ones share it. The pointer
      // stays valid because unordered_map does not move its elements when it grows.
      auto* portions = dish.dish.quantity_available
                           ? &counted.try_emplace(dish.dish.id, CountedPortions{dish.dish}).first->second
                           : nullptr;
      // With 3 portions left and two lines of 2, the first leaves 1 and the second is checked
      // against that 1.
      check_orderable(portions ? portions->now : dish.dish, line.quantity);
      // A guest's options are priced by the menu, never by the request.
      const bool guest = request.source == kGuestSource;
      // Set before the options are priced, so the flag stands even when the pricing then refuses
      // the line.
      if (!guest && lowers_price(dish.options, line.options)) plan.asked_discount = true;
      auto options = guest ? options_priced_by_menu(dish.options, line.options)
                           : options_priced_for_staff(dish.options, line.options, request.may_discount);
      const double amount = line_amount(line.quantity, dish.dish.price_today, options);
      check_line_amount(amount);
      subtotal.add(amount);
      if (portions) {
        auto& left = *portions->now.quantity_available;
        left -= line.quantity;
        // The status is changed on the copy too, so a later line for this dish is checked as it
        // would be after the sale.
        if (menu::runs_out(left, portions->now.status)) portions->now.status = "en_rupture";
        portions->taken += line.quantity;
        portions->last_line = n;
      }
      plan.lines.push_back({.request = line,
                            .dish = dish,
                            .options = std::move(options),
                            .portions_taken = portions ? line.quantity : 0});
    }
  } catch (const OrderError&) {
    plan.refusal = std::current_exception();
  } catch (const ApiError&) {
    plan.refusal = std::current_exception();
  }
  if (plan.refusal) {
    // Lines accepted before the refused one are dropped as well; subtotal and portions keep their
    // empty defaults.
    plan.lines.clear();
    return plan;
  }
  plan.subtotal = subtotal.value();
  std::vector<const CountedPortions*> by_last_line;
  for (const auto& [id, portions] : counted) by_last_line.push_back(&portions);
  // The map iterates in no useful order. A line names one dish, so no two entries share a
  // last_line and the order is fully determined.
  std::sort(by_last_line.begin(), by_last_line.end(),
            [](const CountedPortions* a, const CountedPortions* b) { return a->last_line < b->last_line; });
  for (const auto* portions : by_last_line) plan.portions.push_back({portions->now.id, portions->taken});
  return plan;
}

std::vector<stock::Movement> recipe_sales(const LinePlan& plan, const std::string& created_at) {
  std::vector<stock::Movement> sales;
  for (const auto& line : plan.lines) add_recipe_sales(line.dish.recipe, created_at, line.request.quantity, sales);
  return sales;
}

}  // namespace zel::orders
