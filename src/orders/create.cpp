#include "orders/create.hpp"

#include <algorithm>
#include <memory>
#include <span>
#include <vector>

#include "activity/activity.hpp"
#include "common/bounds.hpp"
#include "common/ids.hpp"
#include "common/text_bounds.hpp"
#include "common/work_weight.hpp"
#include "db/insert_rows.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"
#include "db/write.hpp"
#include "events/announcer.hpp"
#include "menu/portions.hpp"
#include "orders/announce.hpp"
#include "orders/line_checks.hpp"
#include "orders/line_plan.hpp"
#include "orders/load.hpp"
#include "orders/numbering.hpp"
#include "orders/order_error.hpp"
#include "orders/retry.hpp"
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
                  const std::vector<PlannedLine>& lines) {
  db::insert_rows(
      db, kInsertLines, kLineColumns, std::span(lines), [&](db::RowValues& values, const PlannedLine& line) {
        const auto& dish = line.dish.dish;
        values.row(new_id(), order_id, dish.id, dish.name, dish.price_today, line.request.quantity,
                   options_json_text(line.options), line.request.notes, "pending", now, line.portions_taken);
      });
}

// The lines decided before the write lock, from a read of the menu.
struct Prepared {
  std::uint64_t read_at = 0;  // the menu's changes before the read
  MenuRead menu;
  LinePlan plan;  // refers to `menu`
};

bool watches_menu(const db::Pool& pool) {
  return std::all_of(kMenuTables.begin(), kMenuTables.end(), [&](const char* table) { return pool.watches(table); });
}

// Moves with every commit that changed the menu, and with no other.
std::uint64_t menu_changes(const db::Pool& pool) {
  std::uint64_t changes = 0;
  for (const char* table : kMenuTables) changes += pool.watched_changes(table);
  return changes;
}

// Checking and pricing a large order takes a read per distinct dish and per option: done here,
// it holds no other write back. None when the pool cannot tell a later change of the menu, or
// the read failed: the write decides alone then. None either for light work, whose few dishes
// the writers' connection reads from pages it keeps, sooner than a pooled connection reads them
// again after each commit, nor while writes are refused, when the write answers at once.
std::unique_ptr<const Prepared> prepare(const events::Env& env, const CreateOrderDto& request) {
  if (request.items.empty() || request.items.size() > bounds::kMaxOrderLines || !watches_menu(env.pool)) return {};
  if (current_weight() == Weight::Light || !env.pool.writes().taking_writes()) return {};
  auto prepared = std::make_unique<Prepared>();
  prepared->read_at = menu_changes(env.pool);
  try {
    auto snapshot = db::Transaction::read(env.pool);
    prepared->menu = read_menu(snapshot.db(), env.clock, request.items);
  } catch (const db::DbError&) {
    return {};
  }
  prepared->plan = plan_lines(prepared->menu, request);
  return prepared;
}

// What was read before the lock is what is stored: no commit changed the menu since, the day's
// specials are the same day's, and the caller's right to discount, known only now, is the one
// the lines were priced with when it mattered.
bool still_holds(const Prepared* prepared, const events::Env& env, const CreateOrderDto& asked,
                 const CreateOrderDto& admitted) {
  return prepared != nullptr && menu_changes(env.pool) == prepared->read_at &&
         prepared->menu.day == menu_day(env.clock) &&
         (admitted.may_discount == asked.may_discount || !prepared->plan.asked_discount);
}

void announce_created(events::Announcer& announce, const OrderWithItems& order,
                      const std::vector<std::string>& ran_out) {
  const auto& table_id = order.order.table_id;
  announce.publish({"order.created", table_id, to_value(order)});
  if (table_id) {
    announce.publish({"table.updated", table_id, {{"table_id", *table_id}, {"status", "commande_en_cours"}}});
  }
  announce_ran_out(announce, ran_out);
}

// One attempt, on its write: the order as stored, or the key's earlier one, announced no second
// time. Throws OrderError for a refusal or an order that cannot be read, db::DbError for a
// database failure, and what the admission and the step throw.
OrderWithItems insert_order(db::Write& w, const events::Env& env, const CreateOrderDto& asked, const Prepared* prepared,
                            const std::optional<std::string>& key, const std::optional<std::string>& server_id,
                            const CreationStep& step, const Admission& admit) {
  auto& db = w.db();
  std::optional<CreateOrderDto> admitted;
  if (admit) admit(db, admitted.emplace(asked));
  const auto& request = admitted ? *admitted : asked;
  if (key) {
    if (auto earlier = db::query_optional(db, kByKey, db::column<std::string>("id"), *key)) {
      return load_order_with_items(db, *earlier);
    }
    check_new_text("idempotency_key", *key, kMaxKeyText);
  }
  check_order_request(request);
  std::optional<MenuRead> menu_now;
  std::optional<LinePlan> plan_now;
  const auto& plan =
      still_holds(prepared, env, asked, request)
          ? prepared->plan
          : plan_now.emplace(plan_lines(menu_now.emplace(read_menu(db, env.clock, request.items)), request));
  if (plan.refusal) std::rethrow_exception(plan.refusal);

  const auto id = new_id();
  const auto now = now_rfc3339(env.clock);
  const auto number = next_order_number(db, env.clock);
  std::vector<std::string> ran_out;  // dishes whose last portions this order took, in line order
  for (const auto& taken : plan.portions) {
    if (auto out = menu::decrement_quantity(db, taken.menu_item_id, taken.portions)) ran_out.push_back(std::move(*out));
  }
  const auto totals = order_totals(*settings_for_totals(env.settings, db), plan.subtotal, 0);
  db::exec(db, kInsertOrder, id, number, request.table_id, server_id, request.source, request.notes_client,
           plan.subtotal, totals.service_charge, totals.tax_amount, totals.total, now, now, request.order_type,
           request.order_channel, key);
  insert_lines(db, id, now, plan.lines);
  stock::record_movements(db, recipe_sales(plan, now));
  if (request.table_id)
    tables::set_table_status(db, *request.table_id, "commande_en_cours", tables::Opening::Started, now);
  activity::log_activity(
      w, env.clock,
      {.user_id = server_id, .action = "order.created", .module = "orders", .detail = number, .device = {}});
  StepAnnouncement step_announcement;
  if (step) step_announcement = step(w, {.id = id, .order_number = number, .total = totals.total});
  auto order = load_order_with_items(db, id);
  events::Announcer announce(w, env.sink);
  announce_created(announce, order, ran_out);
  if (step_announcement) step_announcement(announce);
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

  const auto prepared = prepare(env, request);
  for (int n = 1;; ++n) {
    try {
      return db::write(env.pool, [&](db::Write& w) {
        return insert_order(w, env, request, prepared.get(), key, server_id, step, admit);
      });
    } catch (const db::DbError& e) {
      // A concurrent submission of the same key wins on the unique index; its order is the answer.
      if (e.is_unique_violation()) {
        if (auto first = replay()) return std::move(*first);
      }
      if (!try_again(e, n)) throw OrderError::db(e);
    } catch (const OrderError& e) {
      // The lines are checked before the key is stored: one that committed first under the same
      // key may have taken the last portions, and its order is still the answer.
      if (auto first = replay()) return std::move(*first);
      // An order that could not be read back failed its attempt as any statement would.
      if (!try_again(e, n)) throw;
    }
  }
}

}  // namespace zel::orders
