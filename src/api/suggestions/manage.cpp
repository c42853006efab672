/*
 * Lets admin and gerant list, create, change and delete the rows of menu_suggestions. Creation and
 * update receive a parsed body through with_body, which is handed the role check, while listing
 * and deletion have no body and make the check themselves. Creation and update write and then read
 * the row back inside one db::write, so the reply shows what the table holds. The counters start
 * at zero here and grow through the guests' routes in client.cpp.
 */
#include "api/suggestions/routes.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "api/guards.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "common/clock.hpp"
#include "common/ids.hpp"
#include "common/json_writer.hpp"
#include "db/column_updates.hpp"
#include "db/record.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "http/record.hpp"

namespace zel::api {
namespace {

// Rows with the same created_at fall back to rowid, so the higher rowid comes first and the order
// stays stable.
constexpr const char* kSuggestionList = "SELECT * FROM menu_suggestions ORDER BY created_at DESC, rowid DESC";
constexpr const char* kSuggestionById = "SELECT * FROM menu_suggestions WHERE id = ?";
// The flag and the three counters are literals, so a request cannot choose them. start_at and
// end_at are not named and take the column defaults. The five placeholders are the id, the two
// dishes, the promo price and the creation time.
constexpr const char* kInsertSuggestion =
    "INSERT INTO menu_suggestions (id, source_menu_item_id, suggested_menu_item_id, promo_price, active, shown_count, "
    "accepted_count, revenue_generated, created_at) VALUES (?, ?, ?, ?, 1, 0, 0, 0, ?)";
constexpr const char* kDeleteSuggestion = "DELETE FROM menu_suggestions WHERE id = ?";

// A row of menu_suggestions, written in column order; active stays an integer.
struct MenuSuggestion {
  std::string id;
  std::string source_menu_item_id;
  std::string suggested_menu_item_id;
  std::optional<double> promo_price;
  std::int64_t active = 1;
  std::optional<std::string> start_at;
  std::optional<std::string> end_at;
  std::int64_t shown_count = 0;
  std::int64_t accepted_count = 0;
  double revenue_generated = 0;
  std::string created_at;

  static constexpr auto fields = db::fields(
      db::field("id", &MenuSuggestion::id), db::field("source_menu_item_id", &MenuSuggestion::source_menu_item_id),
      db::field("suggested_menu_item_id", &MenuSuggestion::suggested_menu_item_id),
      db::field("promo_price", &MenuSuggestion::promo_price), db::field("active", &MenuSuggestion::active),
      db::field("start_at", &MenuSuggestion::start_at), db::field("end_at", &MenuSuggestion::end_at),
      db::field("shown_count", &MenuSuggestion::shown_count),
      db::field("accepted_count", &MenuSuggestion::accepted_count),
      db::field("revenue_generated", &MenuSuggestion::revenue_generated),
      db::field("created_at", &MenuSuggestion::created_at));
};

struct CreateSuggestionDto {
  std::string source_menu_item_id;
  std::string suggested_menu_item_id;
  // Without a value the row holds NULL, and accepting the suggestion then adds the suggested
  // dish's own price to revenue_generated.
  std::optional<double> promo_price;

  static constexpr auto record = http::record(
      "CreateSuggestionDto",
      http::member("source_menu_item_id", &CreateSuggestionDto::source_menu_item_id).at_most(kMaxIdText),
      http::member("suggested_menu_item_id", &CreateSuggestionDto::suggested_menu_item_id).at_most(kMaxIdText),
      http::member("promo_price", &CreateSuggestionDto::promo_price).or_default());
};

// A missing field leaves its column alone. Only the promo price needs Patch, which tells null from
// missing, because a promo price can be taken away again while the flag is either on or off.
struct UpdateSuggestionDto {
  std::optional<bool> active;
  http::Patch<double> promo_price;

  static constexpr auto record =
      http::record("UpdateSuggestionDto", http::member("active", &UpdateSuggestionDto::active),
                   http::member("promo_price", &UpdateSuggestionDto::promo_price));
};

http::Response list_suggestions(const AppState& state, http::Request& request) {
  require_admin_or_gerant(state, request);
  // Held in a variable so that the connection stays acquired until the query has read its rows.
  auto connection = state.pool->acquire();
  return list_reply(db::query_all(connection.db(), kSuggestionList, db::from_row<MenuSuggestion>));
}

// The dishes' foreign keys refuse an unknown dish; their status does not matter.
http::Response create_suggestion(const AppState& state, http::Request&, CreateSuggestionDto body, const auth::Claims&) {
  // Compared as sent and before db::write, so a dish paired with itself never reaches the table.
  if (body.source_menu_item_id == body.suggested_menu_item_id) {
    throw ApiError::bad_request("un plat ne peut pas se suggerer lui-meme");
  }
  const auto id = new_id();
  const auto created = db::write(*state.pool, [&](db::Database& db) {
    db::exec(db, kInsertSuggestion, id, body.source_menu_item_id, body.suggested_menu_item_id, body.promo_price,
             now_rfc3339(*state.clock));
    // Read inside the same write, so the reply includes the literals and column defaults that the
    // insert did not take from the request.
    return db::query_one(db, kSuggestionById, db::from_row<MenuSuggestion>, id);
  });
  return record_reply(created);
}

// Both fields change together or not at all; an unknown id shows only when the row is read.
http::Response update_suggestion(const AppState& state, http::Request& request, UpdateSuggestionDto body,
                                 const auth::Claims&) {
  const std::string id(request.param("id"));
  const auto updated = db::write(*state.pool, [&](db::Database& db) {
    db::ColumnUpdates()
        .given("active", body.active)
        .given("promo_price", body.promo_price)
        .run(db, "menu_suggestions", "id", id);
    auto stored = db::query_optional(db, kSuggestionById, db::from_row<MenuSuggestion>, id);
    if (!stored) throw ApiError::not_found("suggestion");
    // The move is explicit because returning *stored alone would copy the row out of the optional.
    return std::move(*stored);
  });
  return record_reply(updated);
}

http::Response delete_suggestion(const AppState& state, http::Request& request) {
  require_admin_or_gerant(state, request);
  // An id without a row deletes nothing and still gets the ok reply, so repeating the call is
  // harmless.
  db::write_statement(*state.pool, kDeleteSuggestion, std::string(request.param("id")));
  return ok_reply();
}

}  // namespace

// A handler registered without with_body has to call require_admin_or_gerant itself, as
// list_suggestions and delete_suggestion do.
void register_suggestion_management_routes(Routes& routes) {
  routes.get("/api/suggestions", list_suggestions);
  routes.post("/api/suggestions", with_body<CreateSuggestionDto>(require_admin_or_gerant, create_suggestion));
  routes.patch("/api/suggestions/:id", with_body<UpdateSuggestionDto>(require_admin_or_gerant, update_suggestion));
  routes.del("/api/suggestions/:id", delete_suggestion);
}

}  // namespace zel::api
