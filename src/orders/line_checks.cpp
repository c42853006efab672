/*
 * Reads dishes and their options from the menu, and refuses lines that break a bound or that the
 * menu cannot serve. The checks on quantity, options and line count need no database;
 * check_orderable and the pricing functions work on a Dish or MenuOptions read beforehand. That
 * split lets a caller read many dishes at once and then decide each line in memory. Guests and
 * staff are priced by separate functions, which differ on options the dish does not offer.
 */
#include "orders/line_checks.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/api_error.hpp"
#include "common/bounds.hpp"
#include "common/text_bounds.hpp"
#include "orders/order_error.hpp"

namespace zel::orders {
namespace {

// The first parameter is the day, the second a JSON array of ids. A dish at 12 with an active
// special of 9 that day gives price 12 and price_today 9; without one, both are 12. IN matches a
// dish once even when its id is repeated in the array.
constexpr const char* kDishes =
    "SELECT m.id, m.name, m.price, m.quantity_available, m.status, COALESCE((SELECT d.special_price FROM daily_menu d "
    "WHERE d.menu_item_id = m.id AND d.menu_date = ? AND d.active = 1 AND d.special_price IS NOT NULL), m.price) "
    "AS price_today FROM menu_items m WHERE m.id IN (SELECT value FROM json_each(?))";
constexpr const char* kMenuOptions =
    "SELECT menu_item_id, name, price_delta FROM menu_item_options WHERE menu_item_id = ? ORDER BY sort_order, rowid";
// Sorted across all the dishes, so their rows may interleave; grouping by dish afterwards keeps
// each one's own order.
constexpr const char* kMenuOptionsOfDishes =
    "SELECT menu_item_id, name, price_delta FROM menu_item_options WHERE menu_item_id IN (SELECT value FROM "
    "json_each(?)) ORDER BY sort_order, rowid";
constexpr const char* kLineCount = "SELECT COUNT(*) FROM order_items WHERE order_id = ?";

// One bound JSON text carries any number of ids, so the query's text does not vary with the list's
// length.
std::string dish_id_list(const std::vector<std::string>& ids) { return nlohmann::json(ids).dump(); }

// Rows in the menu's order: the first of a name stands.
template <class... Args>
std::unordered_map<std::string, MenuOptions> options_by_dish(db::Database& db, const char* query, const Args&... args) {
  std::unordered_map<std::string, MenuOptions> by_dish;
  db::Rows rows(db, query, args...);
  while (rows.next()) {
    const auto row = rows.row();
    // emplace leaves an existing name untouched, which makes the query's sort order decide: a name
    // read at 0.5 and then at 1 stays at 0.5.
    by_dish[row.get<std::string>("menu_item_id")].emplace(row.get<std::string>("name"), row.get<double>("price_delta"));
  }
  return by_dish;
}

}  // namespace

Dish Dish::from_row(const db::Row& row) {
  return {row.get<std::string>("id"),     row.get<std::string>("name"),
          row.get<double>("price"),       row.get<std::optional<std::int64_t>>("quantity_available"),
          row.get<std::string>("status"), row.get<double>("price_today")};
}

void check_line_quantity(std::int64_t quantity) {
  if (quantity < 1) throw OrderError::invalid("la quantite doit etre au moins 1");
  if (quantity > bounds::kMaxLineQuantity) throw OrderError::invalid("la quantite ne peut pas depasser 999");
}

void check_line_request(const NewOrderItemDto& line) {
  check_line_quantity(line.quantity);
  if (line.options.size() > bounds::kMaxLineOptions) throw OrderError::invalid("une ligne compte au plus 50 options");
  // Called for its check alone; the value it returns is not used.
  for (const auto& option : line.options) bounds::checked_amount(option.price_delta);
}

void check_line_amount(double amount) {
  if (amount < 0) throw OrderError::invalid("le montant d'une ligne ne peut pas etre negatif");
}

void check_order_line_count(std::size_t lines) {
  if (lines > bounds::kMaxOrderLines) throw OrderError::invalid("une commande compte au plus 500 lignes");
}

std::size_t stored_line_count(db::Database& db, const std::string& order_id) {
  return static_cast<std::size_t>(db::query_scalar<std::int64_t>(db, kLineCount, order_id));
}

// The first ten characters of an RFC 3339 time are its YYYY-MM-DD date, the form compared with
// menu_date.
std::string menu_day(const Clock& clock) { return to_rfc3339(clock.now()).substr(0, 10); }

std::optional<Dish> find_dish(db::Database& db, const Clock& clock, const std::string& menu_item_id) {
  auto found = find_dishes(db, clock, {menu_item_id});
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

std::vector<Dish> find_dishes(db::Database& db, const Clock& clock, const std::vector<std::string>& menu_item_ids) {
  return db::query_all(db, kDishes, Dish::from_row, menu_day(clock), dish_id_list(menu_item_ids));
}

MenuOptions find_menu_options(db::Database& db, const std::string& menu_item_id) {
  auto by_dish = options_by_dish(db, kMenuOptions, menu_item_id);
  // The query filters on one dish, so the map holds one entry at most, and none when the dish
  // offers no option.
  return by_dish.empty() ? MenuOptions{} : std::move(by_dish.begin()->second);
}

std::unordered_map<std::string, MenuOptions> find_menu_options(db::Database& db,
                                                               const std::vector<std::string>& menu_item_ids) {
  return options_by_dish(db, kMenuOptionsOfDishes, dish_id_list(menu_item_ids));
}

void check_orderable(const Dish& dish, std::int64_t portions) {
  if (dish.status == "cache" || dish.status == "en_rupture" || dish.status == "indisponible") {
    throw OrderError::invalid("plat indisponible");
  }
  // An uncounted dish passes whatever the quantity. With 3 portions left, asking for 3 passes and
  // 4 is refused. Nothing is reserved here: the count is only compared.
  if (dish.quantity_available && *dish.quantity_available < portions) {
    throw OrderError::invalid("quantite insuffisante en stock");
  }
}

std::vector<SelectedOptionDto> options_priced_by_menu(const MenuOptions& offered,
                                                      const std::vector<SelectedOptionDto>& options) {
  std::vector<SelectedOptionDto> priced;
  priced.reserve(options.size());
  for (const auto& option : options) {
    const auto found = offered.find(option.name);
    if (found == offered.end()) throw OrderError::invalid(fmt::format("option introuvable: {}", option.name));
    // The request's price_delta is dropped; only the name is taken from it. A name given twice is
    // priced twice.
    priced.push_back({option.name, found->second});
  }
  return priced;
}

bool lowers_price(const MenuOptions& offered, const std::vector<SelectedOptionDto>& options) {
  return std::any_of(options.begin(), options.end(), [&](const SelectedOptionDto& option) {
    // Offered names are left out because their price comes from the menu, whatever delta was sent.
    // An unlisted option at -2 counts as a discount; one at 0 does not.
    return option.price_delta < 0 && !offered.contains(option.name);
  });
}

std::vector<SelectedOptionDto> options_priced_for_staff(const MenuOptions& offered,
                                                        const std::vector<SelectedOptionDto>& options,
                                                        bool may_discount) {
  // Judged on the whole list first, so a forbidden discount is reported ahead of an overlong name.
  if (!may_discount && lowers_price(offered, options)) throw ApiError::forbidden();
  std::vector<SelectedOptionDto> priced;
  priced.reserve(options.size());
  for (const auto& option : options) {
    const auto found = offered.find(option.name);
    // Only names absent from the menu are held to the text bound; an offered name is already
    // stored.
    if (found == offered.end()) check_new_text("name", option.name, kMaxOptionText);
    priced.push_back({option.name, found == offered.end() ? option.price_delta : found->second});
  }
  return priced;
}

}  // namespace zel::orders
