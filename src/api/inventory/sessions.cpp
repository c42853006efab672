// Inventory sessions: the list, opening one with a snapshot of every stock item, its detail,
// the count of a line and the cancellation. Only admins change a validated session, and each
// such change leaves an activity row committed with it.

#include <string_view>

#include "activity/activity.hpp"
#include "api/guards.hpp"
#include "api/inventory/records.hpp"
#include "api/inventory/routes.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "auth/role.hpp"
#include "common/ids.hpp"
#include "db/record.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "stock/item.hpp"

namespace zel::api {
namespace {

constexpr const char* kInventoryList = "SELECT * FROM inventory_sessions ORDER BY created_at DESC";
// A session starts as 'en_cours'; the validation columns are left out of the insert.
constexpr const char* kInsertSession =
    "INSERT INTO inventory_sessions (id, inventory_date, session_type, status, notes, created_by_user_id, "
    "created_at) VALUES (?, ?, ?, 'en_cours', ?, ?, ?)";
constexpr const char* kSnapshot = "SELECT id, quantity FROM stock_items";
// Leaves out the count and the reason, which a later PATCH of the line supplies.
constexpr const char* kInsertCountLine =
    "INSERT INTO inventory_items (id, session_id, stock_item_id, theoretical_quantity) VALUES (?, ?, ?, ?)";
// The inner join leaves out a line whose stock item no longer exists.
constexpr const char* kDetail =
    "SELECT l.*, s.name AS item_name, s.unit AS item_unit FROM inventory_items l "
    "JOIN stock_items s ON s.id = l.stock_item_id WHERE l.session_id = ? ORDER BY s.name ASC";
// Both ids must match, so a line id from another session updates no row. A recount replaces the
// reason along with the quantity.
constexpr const char* kInventoryCount =
    "UPDATE inventory_items SET counted_quantity = ?, reason = ? WHERE id = ? AND session_id = ?";
constexpr const char* kLine = "SELECT * FROM inventory_items WHERE id = ? AND session_id = ?";
constexpr const char* kCancelInventory = "UPDATE inventory_sessions SET status = 'annule' WHERE id = ?";

struct CreateSessionDto {
  std::string session_type;
  std::optional<std::string> notes;

  // A body without session_type opens a "manuel" session.
  static constexpr auto record = http::record(
      "CreateSessionDto",
      http::member("session_type", &CreateSessionDto::session_type).at_most(kMaxShortText).or_default("manuel"),
      http::member("notes", &CreateSessionDto::notes).at_most(kMaxLongText));
};

struct CountItemDto {
  double counted_quantity = 0;
  std::optional<std::string> reason;

  static constexpr auto record =
      http::record("CountItemDto", http::member("counted_quantity", &CountItemDto::counted_quantity),
                   http::member("reason", &CountItemDto::reason).at_most(kMaxLongText));
};

// A line of the session's detail: the line, then its stock item's name and unit.
struct DetailLine : InventoryItem {
  std::string item_name;
  std::string item_unit;

  // The base entry brings in the columns of InventoryItem, so a field added there reaches the
  // detail reply too.
  static constexpr auto fields = db::fields(db::base<InventoryItem>(), db::field("item_name", &DetailLine::item_name),
                                            db::field("item_unit", &DetailLine::item_unit));
};

struct StockLevel {
  std::string id;
  double quantity = 0;
};

// What a change of a validated session asks for: the admin, and the row that says so.
struct AfterValidation {
  // The action name stored in the activity row when an admin makes the change.
  std::string_view action;
  // The 400 message for a caller who is not an admin.
  std::string_view refusal;
};

constexpr AfterValidation kRecount{"inventory.modified_after_validation",
                                   "un inventaire valide ne peut plus etre modifie"};
constexpr AfterValidation kCancelValidated{"inventory.cancelled_after_validation",
                                           "un inventaire valide ne peut pas etre annule"};

// Refuses, in the caller's write, a change the caller may not make; an admin's change of a
// validated session is logged in it.
void check_change_allowed(db::Write& write, const AppState& state, const auth::Claims& caller, const std::string& id,
                          const AfterValidation& rule) {
  // Read through the caller's own write, so the status judged here is the one the change that
  // follows applies to.
  auto session = find_session(write.db(), id);
  if (!session) throw ApiError::not_found("inventaire");
  if (session->validated()) {
    // A gerant passes the route's guard and is stopped here, with a 400 that explains the state of
    // the session, not a 403.
    if (!auth::role_in(caller.role, {auth::Role::Admin})) throw ApiError::bad_request(std::string(rule.refusal));
    // Logged before the change itself. If the change then fails, as when a recount finds no such
    // line, the exception leaves the write and this row is not kept either.
    activity::log_activity(
        write, *state.clock,
        {.user_id = caller.sub, .action = std::string(rule.action), .module = "inventory_session", .detail = id});
  }
}

http::Response list_inventories(const AppState& state, http::Request& request) {
  require_admin_or_gerant(state, request);
  auto connection = state.pool->acquire();
  return list_reply(db::query_all(connection.db(), kInventoryList, db::from_row<InventorySession>));
}

// The session and one line per stock item, with its level now, commit together.
http::Response create_inventory(const AppState& state, http::Request&, CreateSessionDto dto,
                                const auth::Claims& caller) {
  const auto id = new_id();
  const auto now = now_rfc3339(*state.clock);
  const auto session = db::write(*state.pool, [&](db::Database& db) {
    // The same instant serves as inventory_date and created_at.
    db::exec(db, kInsertSession, id, now, dto.session_type, dto.notes, caller.sub, now);
    // The levels are read in full before the first insert. An item at 12.5 now gets a line with
    // theoretical quantity 12.5, and later stock movements do not alter that line.
    const auto levels = db::query_all(db, kSnapshot, [](const db::Row& row) {
      return StockLevel{row.get<std::string>("id"), row.get<double>("quantity")};
    });
    for (const auto& level : levels) db::exec(db, kInsertCountLine, new_id(), id, level.id, level.quantity);
    // Read back so that the reply shows the row as stored. A missing row throws inside the write,
    // so the dereference after it always has a session.
    auto stored = find_session(db, id);
    if (!stored) throw db::DbError::no_rows();
    return stored;
  });
  return record_reply(*session);
}

// Built as a map: keys sorted at every level.
http::Response get_inventory(const AppState& state, http::Request& request) {
  require_admin_or_gerant(state, request);
  const std::string id(request.param("id"));
  auto connection = state.pool->acquire();
  const auto session = find_session(connection.db(), id);
  if (!session) throw ApiError::not_found("inventaire");
  // Starts as an empty array, so a session without lines replies [] and not null.
  auto items = nlohmann::json::array();
  for (const auto& line : db::query_all(connection.db(), kDetail, db::from_row<DetailLine>, id)) {
    items.push_back(db::to_value<nlohmann::json>(line));
  }
  return json_reply(nlohmann::json{{"session", db::to_value<nlohmann::json>(*session)}, {"items", std::move(items)}});
}

// A line of another session is not this session's: 404, nothing changed.
http::Response count_inventory_item(const AppState& state, http::Request& request, CountItemDto dto,
                                    const auth::Claims& caller) {
  // Comes before the write, so a quantity refused here opens no transaction and logs nothing.
  stock::checked_quantity(dto.counted_quantity);
  const std::string id(request.param("id"));
  const std::string line_id(request.param("item_id"));
  const auto line = db::write(*state.pool, [&](db::Write& write) {
    // Must precede the update: it settles that the session exists and that this caller may change
    // it.
    check_change_allowed(write, state, caller, id, kRecount);
    db::exec(write.db(), kInventoryCount, dto.counted_quantity, dto.reason, line_id, id);
    // The update does not tell whether it matched a row; this read with the same two ids does, and
    // gives the reply its line.
    auto stored = db::query_optional(write.db(), kLine, db::from_row<InventoryItem>, line_id, id);
    if (!stored) throw ApiError::not_found("ligne d'inventaire");
    return stored;
  });
  return record_reply(*line);
}

http::Response cancel_inventory(const AppState& state, http::Request& request) {
  const auto caller = require_admin_or_gerant(state, request);
  const std::string id(request.param("id"));
  db::write(*state.pool, [&](db::Write& write) {
    // The status has to be read before it is overwritten: once it is 'annule' the session no
    // longer counts as validated, and both the admin rule and the activity row would be skipped.
    check_change_allowed(write, state, caller, id, kCancelValidated);
    db::exec(write.db(), kCancelInventory, id);
  });
  return ok_reply();
}

}  // namespace

void register_inventory_session_routes(Routes& routes) {
  routes.get("/api/inventories", list_inventories, Exec::Blocking);
  // with_body is handed the guard, and the handler receives the resulting claims as `caller`. That
  // is why create_inventory and count_inventory_item call no guard themselves, while the handlers
  // without a body do.
  routes.post("/api/inventories", with_body<CreateSessionDto>(require_admin_or_gerant, create_inventory));
  routes.get("/api/inventories/:id", get_inventory, Exec::Blocking);
  routes.patch("/api/inventories/:id/items/:item_id",
               with_body<CountItemDto>(require_admin_or_gerant, count_inventory_item));
  routes.post("/api/inventories/:id/cancel", cancel_inventory);
}

}  // namespace zel::api
