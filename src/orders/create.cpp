#include "orders/create.hpp"

#include <functional>
#include <memory>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "activity/activity.hpp"
#include "common/ids.hpp"
#include "common/text_bounds.hpp"
#include "db/compensated_sum.hpp"
#include "db/insert_rows.hpp"
#include "db/statement.hpp"
#include "events/on_commit.hpp"
#include "menu/portions.hpp"
#include "orders/announce.hpp"
#include "orders/line_amount.hpp"
#include "orders/line_checks.hpp"
#include "orders/load.hpp"
#include "orders/numbering.hpp"
#include "orders/order_error.hpp"
#include "orders/retry.hpp"
#include "orders/stock.hpp"
#include "orders/totals.hpp"
#include "settings/store.hpp"
#include "stock/movement.hpp"
#include "tables/table.hpp"

namespace zel::orders {
namespace {

constexpr const char* kByKey = "SELECT id FROM orders WHERE idempotency_key = ?";
constexpr const char* kInsertOrder =
    "INSERT INTO orders (id, order_number, table_id, server_id, source, status, notes_client, notes_kitchen, "
    "subtotal, discount_total, service_charge, tax_amount, total, created_at, updated_at, order_type, order_channel, "
    "idempotency_key) VALUES (?, ?, ?, ?, ?, 'draft', ?, NULL, ?, 0, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr const char* kInsertLines =
    "INSERT INTO order_items (id, order_id, menu_item_id, name_snapshot, price_snapshot, quantity, options_json, "
    "notes, status, created_at, portions_taken)";
constexpr std::size_t kLineColumns = 11;

constexpr const char* kGuestSource = "client_qr";

// What a creation step announces, kept until the order's own events are queued: the screens
// hear of the order before the rows that came with it.
class StepEvents final : public events::Publisher {
 public:
  void publish(events::Event event) override {
    held_.push_back([event = std::move(event)](events::Publisher& to) mutable { to.publish(std::move(event)); });
  }
  void end_guest_sessions(const std::vector<std::string>& session_ids) override {
    held_.push_back([session_ids](events::Publisher& to) { to.end_guest_sessions(session_ids); });
  }
  void hand_to(events::Publisher& to) {
    for (auto& pass_on : held_) pass_on(to);
  }

 private:
  std::vector<std::function<void(events::Publisher&)>> held_;
};

void check_order_request(const CreateOrderDto& request) {
  if (request.items.empty() && !request.table_id) {
    throw OrderError::invalid("une commande doit avoir une table ou au moins un article");
  }
  check_order_line_count(request.items.size());
}

std::optional<std::string> stored_under(db::Pool& pool, const std::string& key) {
  return db_failures_as_order_errors([&] {
    auto connection = pool.acquire();
    return db::query_optional(connection.db(), kByKey, db::column<std::string>("id"), key);
  });
}

// A line that passed its checks, stored once every line has.
struct PricedLine {
  const NewOrderItemDto& request;
  Dish dish;
  std::vector<SelectedOptionDto> options;
  std::int64_t portions_taken = 0;
};

// The stored settings, parsed once per change of their row; none counted when unreadable, as
// recompute_order_totals counts them.
std::shared_ptr<const nlohmann::json> settings_for_totals(settings::SettingsStore& store, db::Database& db) {
  static const auto none = std::make_shared<const nlohmann::json>(nlohmann::json::object());
  try {
    auto stored = store.stored(db);
    if (stored->value) return {stored, &*stored->value};
  } catch (const db::DbError& e) {
    // A row that does not decode counts as none; the engine's own failure may have ended the write.
    if (e.extended_code() != 0) throw;
  }
  return none;
}

void insert_lines(db::Database& db, const std::string& order_id, const std::string& now,
                  const std::vector<PricedLine>& lines) {
  db::insert_rows(db, kInsertLines, kLineColumns, std::span(lines), [&](db::RowValues& values, const PricedLine& line) {
    values.row(new_id(), order_id, line.dish.id, line.dish.name, line.dish.price_today, line.request.quantity,
               options_json_text(line.options), line.request.notes, "pending", now, line.portions_taken);
  });
}

// The checks of a line, in their order; the first that fails refuses the order.
Dish checked_dish(db::Database& db, const Clock& clock, const NewOrderItemDto& line) {
  check_line_request(line);
  auto dish = find_dish(db, clock, line.menu_item_id);
  if (!dish) throw OrderError::invalid(fmt::format("plat introuvable: {}", line.menu_item_id));
  check_orderable(*dish, line.quantity);
  return std::move(*dish);
}

void announce_created(events::Publisher& announce, const OrderWithItems& order,
                      const std::vector<std::string>& ran_out) {
  const auto& table_id = order.order.table_id;
  announce.publish({"order.created", table_id, to_value(order)});
  if (table_id) {
    announce.publish({"table.updated", table_id, {{"table_id", *table_id}, {"status", "commande_en_cours"}}});
  }
  announce_ran_out(announce, ran_out);
}

// One attempt, up to its commit: the order as stored, or the key's earlier one, announced no
// second time. Throws OrderError for a refusal or an order that cannot be read, db::DbError for
// a database failure, and what the admission and the step throw.
OrderWithItems insert_order(const events::Env& env, const CreateOrderDto& asked, const std::optional<std::string>& key,
                            const std::optional<std::string>& server_id, const CreationStep& step,
                            const Admission& admit) {
  auto tx = db::Transaction::write(env.pool);
  auto& db = tx.db();
  std::optional<CreateOrderDto> admitted;
  if (admit) admit(db, admitted.emplace(asked));
  const auto& request = admitted ? *admitted : asked;
  if (key) {
    if (auto earlier = db::query_optional(db, kByKey, db::column<std::string>("id"), *key)) {
      auto order = load_order_with_items(db, *earlier);
      tx.commit();
      return order;
    }
    check_new_text("idempotency_key", *key, kMaxKeyText);
  }
  check_order_request(request);

  const auto id = new_id();
  std::vector<std::string> ran_out;  // dishes whose last portions this order took, in line order
  const auto now = now_rfc3339(env.clock);
  const auto number = next_order_number(db, env.clock);

  // Each line is checked after the portions of the lines before it are taken; the order with its
  // amounts, its lines and the stock are written once all have passed.
  db::CompensatedSum subtotal;
  std::vector<PricedLine> lines;
  lines.reserve(request.items.size());
  std::vector<stock::Movement> sales;
  for (const auto& line : request.items) {
    auto dish = checked_dish(db, env.clock, line);
    // A guest's options are priced by the menu, never by the request.
    auto options = request.source == kGuestSource
                       ? options_priced_by_menu(db, dish.id, line.options)
                       : options_priced_for_staff(db, dish.id, line.options, request.may_discount);
    const double amount = line_amount(line.quantity, dish.price_today, options);
    check_line_amount(amount);
    subtotal.add(amount);
    const std::int64_t taken = dish.quantity_available ? line.quantity : 0;
    if (dish.quantity_available) {
      if (auto out = menu::decrement_quantity(db, dish.id, line.quantity)) ran_out.push_back(std::move(*out));
    }
    add_recipe_sales(db, now, dish.id, line.quantity, sales);
    lines.push_back({.request = line, .dish = std::move(dish), .options = std::move(options), .portions_taken = taken});
  }
  const auto totals = order_totals(*settings_for_totals(env.settings, db), subtotal.value(), 0);
  db::exec(db, kInsertOrder, id, number, request.table_id, server_id, request.source, request.notes_client,
           subtotal.value(), totals.service_charge, totals.tax_amount, totals.total, now, now, request.order_type,
           request.order_channel, key);
  insert_lines(db, id, now, lines);
  stock::record_movements(db, sales);
  if (request.table_id)
    tables::set_table_status(db, *request.table_id, "commande_en_cours", tables::Opening::Started, now);
  activity::log_activity(
      tx, env.clock,
      {.user_id = server_id, .action = "order.created", .module = "orders", .detail = number, .device = {}});
  StepEvents step_events;
  if (step) step(tx, {.id = id, .order_number = number, .total = totals.total, .announce = step_events});
  auto order = load_order_with_items(db, id);
  events::OnCommit announce(tx, env.publisher);
  announce_created(announce, order, ran_out);
  step_events.hand_to(announce);
  tx.commit();
  return order;
}

}  // namespace

OrderWithItems create_order(const events::Env& env, const CreateOrderDto& request,
                            const std::optional<std::string>& server_id, const CreationStep& step,
                            const Admission& admit) {
  std::optional<std::string> key;
  if (request.idempotency_key && !request.idempotency_key->empty()) key = request.idempotency_key;
  auto replay = [&]() -> std::optional<OrderWithItems> {
    if (!key) return std::nullopt;
    const auto id = stored_under(env.pool, *key);
    if (!id) return std::nullopt;
    return read_back_order(env.pool, *id);
  };

  for (int n = 1;; ++n) {
    wait_before_try(n);
    try {
      return insert_order(env, request, key, server_id, step, admit);
    } catch (const db::DbError& e) {
      // A concurrent submission of the same key wins on the unique index; its order is the answer.
      if (auto first = replay()) return std::move(*first);
      if (n == kTries) throw OrderError::db(e);
    } catch (const OrderError& e) {
      // The lines are checked before the key is stored: one that committed first under the same
      // key may have taken the last portions, and its order is still the answer.
      if (auto first = replay()) return std::move(*first);
      // An order that could not be read back failed its attempt as any statement would.
      if (e.kind() != OrderError::Kind::Db || n == kTries) throw;
    }
  }
}

}  // namespace zel::orders
