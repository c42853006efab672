/*
 * Records losses, lists them, and lets them be validated or deleted. A new loss passes the role
 * gate and check_loss before a write opens; inside it the cost is worked out, the stock movement
 * is made if an item is named, and the row is inserted, read back, logged and announced.
 * LossRecord is the single shape for the rows read, the replies and the event's data. Validation
 * and deletion change the loss row alone and publish nothing.
 */
#include "api/losses.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "activity/activity.hpp"
#include "api/guards.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "auth/role.hpp"
#include "common/bounds.hpp"
#include "common/ids.hpp"
#include "db/record.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "events/announcer.hpp"
#include "stock/item.hpp"
#include "stock/movement.hpp"

namespace zel::api {
namespace {

using auth::Role;

// Keep the size equal to the number of entries: a spare slot would hold an empty text, and
// check_loss would then accept an empty type.
constexpr std::array<std::string_view, 6> kLossTypes = {"stock",      "casse",        "autre",
                                                        "peremption", "plat_prepare", "erreur_commande"};

constexpr const char* kPrice = "SELECT purchase_price FROM stock_items WHERE id = ?";
// The ten values are bound by position in create_loss, so columns and arguments must keep the same
// order. The validator is not among them; only kValidateLoss sets it.
constexpr const char* kInsertLoss =
    "INSERT INTO loss_records (id, loss_type, menu_item_id, stock_item_id, label, quantity, estimated_cost, reason, "
    "created_by_user_id, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr const char* kLossById = "SELECT * FROM loss_records WHERE id = ?";
constexpr const char* kLossAll = "SELECT * FROM loss_records ORDER BY created_at DESC LIMIT 300";
// Compares texts, which works because RFC 3339 times of one form sort by date. From "2024-05-01",
// a loss at "2024-05-01T08:00:00" is included, since the longer text sorts after its own prefix.
constexpr const char* kFrom = "SELECT * FROM loss_records WHERE created_at >= ? ORDER BY created_at DESC LIMIT 300";
constexpr const char* kValidateLoss = "UPDATE loss_records SET validated_by_user_id = ? WHERE id = ?";
constexpr const char* kDeleteLoss = "DELETE FROM loss_records WHERE id = ?";

struct LossRecord {
  std::string id;
  std::string loss_type;
  std::optional<std::string> menu_item_id;
  std::optional<std::string> stock_item_id;
  std::string label;
  double quantity = 0;
  double estimated_cost = 0;
  std::optional<std::string> reason;
  std::optional<std::string> created_by_user_id;
  std::optional<std::string> validated_by_user_id;
  std::string created_at;

  // The reply, and with its keys sorted the event's data.
  static constexpr auto fields = db::fields(
      db::field("id", &LossRecord::id), db::field("loss_type", &LossRecord::loss_type),
      db::field("menu_item_id", &LossRecord::menu_item_id), db::field("stock_item_id", &LossRecord::stock_item_id),
      db::field("label", &LossRecord::label), db::field("quantity", &LossRecord::quantity),
      db::field("estimated_cost", &LossRecord::estimated_cost), db::field("reason", &LossRecord::reason),
      db::field("created_by_user_id", &LossRecord::created_by_user_id),
      db::field("validated_by_user_id", &LossRecord::validated_by_user_id),
      db::field("created_at", &LossRecord::created_at));
};

struct CreateLossDto {
  std::string loss_type;
  // Only recorded: the cost and the stock movement depend on stock_item_id alone.
  std::optional<std::string> menu_item_id;
  std::optional<std::string> stock_item_id;
  std::string label;
  double quantity = 1;
  // Left out, the cost is worked out from the purchase price; a given 0 is a cost like another and
  // is kept.
  std::optional<double> estimated_cost;
  std::optional<std::string> reason;

  static constexpr auto record =
      http::record("CreateLossDto", http::member("loss_type", &CreateLossDto::loss_type).at_most(kMaxShortText),
                   http::member("menu_item_id", &CreateLossDto::menu_item_id).at_most(kMaxIdText),
                   http::member("stock_item_id", &CreateLossDto::stock_item_id).at_most(kMaxIdText),
                   http::member("label", &CreateLossDto::label).at_most(kMaxShortText),
                   http::member("quantity", &CreateLossDto::quantity).or_default(1.0),
                   http::member("estimated_cost", &CreateLossDto::estimated_cost),
                   http::member("reason", &CreateLossDto::reason).at_most(kMaxLongText));
};

struct LossesQuery {
  std::optional<std::string> from;

  static constexpr auto record =
      http::record("LossesQuery", http::member("from", &LossesQuery::from).at_most(kMaxShortText))
          .last_query_value_wins();
};

// The roles that record a loss; any other staff member 403.
auth::Claims require_loss_recorder(const AppState& state, const http::Request& request) {
  // Runs first, so a caller who is not staff is refused there and the role list only sorts out
  // staff members.
  auto caller = require_staff(state, request);
  if (!auth::role_in(caller.role, {Role::Admin, Role::Gerant, Role::ChefCuisine, Role::ChefService, Role::Serveur})) {
    throw ApiError::forbidden();
  }
  return caller;
}

// The refusals that need no database row, in the order the caller learns of them.
void check_loss(const CreateLossDto& dto) {
  if (std::find(kLossTypes.begin(), kLossTypes.end(), dto.loss_type) == kLossTypes.end()) {
    throw ApiError::bad_request("type de perte invalide");
  }
  // Written as a negation so that NaN, for which every comparison is false, is refused along with
  // zero and negatives.
  if (!(dto.quantity > 0)) throw ApiError::bad_request("la quantite doit etre positive");
  // Called for its refusal alone; the value it returns is not used. The same holds for the amount
  // below.
  stock::checked_quantity(dto.quantity);
  if (dto.estimated_cost) bounds::checked_amount(*dto.estimated_cost);
}

// A cost given is kept as it is; otherwise one purchase price per unit lost, 0 without one.
double estimated_cost(db::Database& db, const CreateLossDto& dto) {
  if (dto.estimated_cost) return *dto.estimated_cost;
  if (!dto.stock_item_id) return 0;
  // The result has two layers: the outer optional is empty when no item has this id, the inner one
  // when the item has no price.
  const auto price =
      db::query_optional(db, kPrice, db::column<std::optional<double>>("purchase_price"), *dto.stock_item_id);
  // Both empty layers come down to a price of 0. A price of 2.5 and a quantity of 4 give 10;
  // without a price the cost is 0 whatever the quantity.
  return price.value_or(std::nullopt).value_or(0) * dto.quantity;
}

// The movement, the level, the loss, its read-back and the activity row commit together.
http::Response create_loss(const AppState& state, http::Request&, CreateLossDto dto, const auth::Claims& caller) {
  check_loss(dto);
  const auto loss = db::write(*state.pool, [&](db::Write& write) {
    auto& db = write.db();
    // Read inside the write, so the price belongs to the same transaction as the movement and the
    // loss it values.
    const double cost = estimated_cost(db, dto);
    if (dto.stock_item_id) {
      // The movement's reason is the loss's label; the caller's own reason is kept only in the
      // loss row.
      stock::record_movement(db, {.stock_item_id = *dto.stock_item_id,
                                  .type = stock::MovementType::Perte,
                                  .quantity = dto.quantity,
                                  .reason = dto.label,
                                  .created_by_user_id = caller.sub,
                                  .created_at = now_rfc3339(*state.clock)});
    }
    // Made here rather than by the database, so the read-back below can find the row just
    // inserted.
    const auto id = new_id();
    db::exec(db, kInsertLoss, id, dto.loss_type, dto.menu_item_id, dto.stock_item_id, dto.label, dto.quantity, cost,
             dto.reason, caller.sub, now_rfc3339(*state.clock));
    // The reply and the event both come from this stored row, so they agree with each other and
    // with what a later list shows.
    auto stored = db::query_one(db, kLossById, db::from_row<LossRecord>, id);
    activity::log_activity(
        write, *state.clock,
        {.user_id = caller.sub, .action = "loss.recorded", .module = "losses", .detail = stored.label});
    events::Announcer(write, *state.events)
        .publish({"loss.recorded", std::nullopt, db::to_value<nlohmann::json>(stored)});
    return stored;
  });
  // Reached only once the write has returned; an exception inside it leaves the handler without
  // this reply.
  return record_reply(loss);
}

// "from" present, even empty, selects from that text on.
http::Response list_losses(const AppState& state, http::Request&, LossesQuery query, const auth::Claims&) {
  auto connection = state.pool->acquire();
  if (query.from) return list_reply(db::query_all(connection.db(), kFrom, db::from_row<LossRecord>, *query.from));
  return list_reply(db::query_all(connection.db(), kLossAll, db::from_row<LossRecord>));
}

// A second validation names the later validator.
http::Response validate_loss(const AppState& state, http::Request& request) {
  const auto caller = require_admin_gerant_or_chef_service(state, request);
  const std::string id(request.param("id"));
  const auto loss = db::write(*state.pool, [&](db::Database& db) {
    // An unknown id updates no row and raises no error; the read that follows comes back empty,
    // and that is what leads to the not-found answer below.
    db::exec(db, kValidateLoss, caller.sub, id);
    return db::query_optional(db, kLossById, db::from_row<LossRecord>, id);
  });
  if (!loss) throw ApiError::not_found("perte");
  return record_reply(*loss);
}

// The movement and the level the loss wrote stay.
http::Response delete_loss(const AppState& state, http::Request& request) {
  require_admin_gerant_or_chef_service(state, request);
  // The number of rows removed is not looked at, so deleting an id that is already gone answers
  // success too.
  db::write_statement(*state.pool, kDeleteLoss, std::string(request.param("id")));
  return ok_reply();
}

}  // namespace

void register_loss_routes(Routes& routes) {
  routes.get("/api/losses", with_query<LossesQuery>(require_staff, list_losses), Exec::Blocking);
  // Reading the list takes any staff member, while recording needs one of the roles in
  // require_loss_recorder.
  routes.post("/api/losses", with_body<CreateLossDto>(require_loss_recorder, create_loss));
  routes.post("/api/losses/:id/validate", validate_loss);
  routes.del("/api/losses/:id", delete_loss);
}

}  // namespace zel::api
