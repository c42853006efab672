// Validating an inventory: every counted difference becomes an adjustment of its stock item,
// in one write transaction that also settles the status, so a session is validated once.

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "activity/activity.hpp"
#include "alerts/create_alert.hpp"
#include "api/guards.hpp"
#include "api/inventory/records.hpp"
#include "api/inventory/routes.hpp"
#include "api/routes.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "events/announcer.hpp"
#include "inventory/validation.hpp"
#include "settings/lookup.hpp"
#include "stock/movement.hpp"

namespace zel::api {
namespace {

// The LEFT JOIN keeps a counted line whose stock item no longer exists. Its s columns then come
// back null, and item_id is selected to tell that case apart from an item that merely has no
// purchase price.
constexpr const char* kValidationLines =
    "SELECT l.id, l.stock_item_id, l.theoretical_quantity, l.counted_quantity, l.reason, s.id AS item_id, "
    "s.name AS item_name, s.unit AS item_unit, s.purchase_price FROM inventory_items l "
    "LEFT JOIN stock_items s ON s.id = l.stock_item_id WHERE l.session_id = ?";
// The ids arrive as one JSON array text that json_each unfolds into rows, so a single placeholder
// serves a list of any length. An id without a stock item simply yields no name.
constexpr const char* kNames = "SELECT name FROM stock_items WHERE id IN (SELECT value FROM json_each(?))";
constexpr const char* kAdjustLine =
    "UPDATE inventory_items SET adjusted = 1, estimated_value_difference = ? WHERE id = ?";
// The status condition lets the count of changed rows tell whether this call did the validating: 0
// means that the session was not open to it.
constexpr const char* kValidateInventory =
    "UPDATE inventory_sessions SET status = 'valide', validated_by_user_id = ?, validated_at = ? "
    "WHERE id = ? AND status <> 'valide'";

constexpr const char* kAlreadyValidated = "cet inventaire est deja valide";

// The counted quantity stays optional, so a line nobody has counted remains distinct from one
// counted as 0.
inventory::Line line_from_row(const db::Row& row) {
  inventory::Line line{.id = row.get<std::string>("id"),
                       .stock_item_id = row.get<std::string>("stock_item_id"),
                       .theoretical_quantity = row.get<double>("theoretical_quantity"),
                       .counted_quantity = row.get<std::optional<double>>("counted_quantity"),
                       .reason = row.get<std::optional<std::string>>("reason")};
  // Name and unit are read as plain texts, not optionals, so they may be asked for only when the
  // join found an item. Otherwise line.item stays empty and the plan has to cope with it.
  if (!row.is_null("item_id")) {
    line.item = inventory::CountedItem{.name = row.get<std::string>("item_name"),
                                       .unit = row.get<std::string>("item_unit"),
                                       .purchase_price = row.get<std::optional<double>>("purchase_price")};
  }
  return line;
}

// Any JSON number at inventory.alert_threshold_percent; else, or when the settings cannot be
// read, the default.
double threshold_percent(const AppState& state) {
  try {
    const auto document = state.settings->effective();
    const auto& value = settings::setting_at(*document, {"inventory", "alert_threshold_percent"});
    // An integer setting is accepted as well: 5 gives 5.0, while the text "5" gives the default.
    return value.is_number() ? value.get<double>() : inventory::kDefaultThresholdPercent;
  } catch (const db::DbError&) {
    return inventory::kDefaultThresholdPercent;
  }
}

// "raison d'ajustement requise pour : Farine, Sucre": the names the ids find, else the ids.
ApiError missing_reasons(db::Database& db, const std::vector<std::string>& stock_item_ids) {
  std::vector<std::string> names;
  // The names only make the message friendlier. A failed lookup must not replace the refusal the
  // caller needs to see, so the error stops here.
  try {
    names = db::query_all(db, kNames, db::column<std::string>("name"), nlohmann::json(stock_item_ids).dump());
  } catch (const db::DbError&) {
    names.clear();
  }
  // The list is empty after a failed read and also when no id matches. If only some match, just
  // those are named: two ids of which one is Farine give "Farine".
  return ApiError::bad_request(
      fmt::format("raison d'ajustement requise pour : {}", fmt::join(names.empty() ? stock_item_ids : names, ", ")));
}

void validate_in_transaction(const AppState& state, const auth::Claims& caller, const std::string& id,
                             double threshold) {
  // Each refusal is thrown from inside the lambda, so it leaves the transaction uncommitted and no
  // movement, line or status survives on its own.
  db::write(*state.pool, [&](db::Write& write) {
    auto& db = write.db();
    const auto session = find_session(db, id);
    if (!session) throw ApiError::not_found("inventaire");
    if (session->validated()) throw ApiError::bad_request(kAlreadyValidated);
    // The lines are read in the same transaction as the status above, so the plan fits the session
    // just checked. Missing reasons are refused before the first write.
    auto plan = inventory::plan_validation(db::query_all(db, kValidationLines, line_from_row, id), threshold);
    if (!plan.lacking_reason.empty()) throw missing_reasons(db, plan.lacking_reason);

    // One timestamp serves all the movements and the session's validated_at, so they can be
    // matched afterwards.
    const auto now = now_rfc3339(*state.clock);
    for (const auto& adjustment : plan.adjustments) {
      // A line whose stock item is gone is refused here by the movement's reference.
      stock::record_movement(db, {.stock_item_id = adjustment.stock_item_id,
                                  .type = stock::MovementType::Ajustement,
                                  .quantity = adjustment.new_level,
                                  .reason = adjustment.reason,
                                  .created_by_user_id = caller.sub,
                                  .created_at = now});
      // Only lines with an adjustment are marked; the others keep the values they had.
      db::exec(db, kAdjustLine, adjustment.value_difference, adjustment.line_id);
    }
    // This is the second guard after the status test above. Throwing here also undoes the
    // adjustments made in the loop.
    if (db::exec(db, kValidateInventory, caller.sub, now, id) == 0) throw ApiError::bad_request(kAlreadyValidated);
    activity::log_activity(
        write, *state.clock,
        {.user_id = caller.sub, .action = "inventory.validated", .module = "inventory_session", .detail = id});
    events::Announcer announce(write, *state.events);
    // The alert commits with the validation, and is heard of before it.
    if (!plan.large_differences.empty()) {
      // One alert covers all the large differences, joined in its message. The first ten
      // characters keep the date of a timestamp, so "2025-07-14T08:00:00Z" shows as "2025-07-14".
      alerts::create_alert(write, *state.clock, announce,
                           {.alert_type = "ecart_inventaire",
                            .level = "attention",
                            .title = "Ecarts d'inventaire importants",
                            .message = fmt::format("Inventaire du {} : {}", session->inventory_date.substr(0, 10),
                                                   fmt::join(plan.large_differences, ", ")),
                            .module = "inventory"});
    }
    announce.publish({"inventory.validated", std::nullopt, nlohmann::json{{"session_id", id}}});
  });
}

http::Response validate_inventory(const AppState& state, http::Request& request) {
  const auto caller = require_admin_or_gerant(state, request);
  const std::string id(request.param("id"));
  // Read before the write transaction opens, so the settings are not consulted while it is held.
  const double threshold = threshold_percent(state);
  validate_in_transaction(state, caller, id, threshold);
  auto connection = state.pool->acquire();
  const auto session = find_session(connection.db(), id);
  // The validation is already committed at this point. A session deleted in between makes the
  // reply an error but does not undo the adjustments.
  if (!session) throw db::DbError::no_rows();
  return record_reply(*session);
}

}  // namespace

void register_inventory_validation_routes(Routes& routes) {
  routes.post("/api/inventories/:id/validate", validate_inventory);
}

}  // namespace zel::api
