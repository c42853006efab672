#include <optional>
#include <string>
#include <vector>

#include "api/routes.hpp"
#include "api/suggestions/routes.hpp"
#include "common/json_writer.hpp"
#include "common/log.hpp"
#include "db/record.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "http/readers.hpp"

namespace zel::api {
namespace {

constexpr const char* kServed =
    "SELECT s.id, s.suggested_menu_item_id, m.name, m.price, s.promo_price, m.photo_path "
    "FROM menu_suggestions s JOIN menu_items m ON m.id = s.suggested_menu_item_id "
    "WHERE s.source_menu_item_id = ? AND s.active = 1 "
    "AND m.status NOT IN ('cache', 'indisponible', 'en_rupture')";
constexpr const char* kCountShown = "UPDATE menu_suggestions SET shown_count = shown_count + 1 WHERE id = ?";
// The revenue is the price the table page shows for the suggestion, never a figure the caller
// sends: the route needs no credential.
constexpr const char* kCountAccepted =
    "UPDATE menu_suggestions SET accepted_count = accepted_count + 1, revenue_generated = revenue_generated + "
    "COALESCE(promo_price, (SELECT price FROM menu_items WHERE id = suggested_menu_item_id), 0) WHERE id = ?";

struct ClientSuggestion {
  std::string id;
  std::string suggested_menu_item_id;
  std::string name;
  double price = 0;
  std::optional<double> promo_price;
  std::optional<std::string> photo_path;

  static constexpr auto fields = db::fields(
      db::field("id", &ClientSuggestion::id),
      db::field("suggested_menu_item_id", &ClientSuggestion::suggested_menu_item_id),
      db::field("name", &ClientSuggestion::name), db::field("price", &ClientSuggestion::price),
      db::field("promo_price", &ClientSuggestion::promo_price), db::field("photo_path", &ClientSuggestion::photo_path));
};

// Every served row counts once, in one commit; a count that cannot be written leaves the
// answer as it is.
void count_shown(const AppState& state, const std::vector<ClientSuggestion>& served) {
  if (served.empty()) return;
  try {
    db::write(*state.pool, [&](db::Database& db) {
      for (const auto& suggestion : served) db::exec(db, kCountShown, suggestion.id);
    });
  } catch (const db::DbError& e) {
    logger()->warn("suggestions montrees non comptees: {}", e.what());
  }
}

http::Response list_client_suggestions(const AppState& state, http::Request& request) {
  const std::string dish(request.param("menu_item_id"));
  const auto served = [&] {
    auto connection = state.pool->acquire();
    return db::query_all(connection.db(), kServed, db::from_row<ClientSuggestion>, dish);
  }();
  count_shown(state, served);
  return list_reply(served);
}

// The body must be JSON of any kind; its amount is not used.
http::Response accept_suggestion(const AppState& state, http::Request& request) {
  http::read_json_value(request);
  db::write_statement(*state.pool, kCountAccepted, std::string(request.param("id")));
  return ok_reply();
}

}  // namespace

void register_client_suggestion_routes(Routes& routes) {
  // The listing counts what it serves, so it queues with the writers.
  routes.get("/api/client/suggestions/:menu_item_id", list_client_suggestions, Exec::Write);
  routes.post("/api/suggestions/:id/accept", accept_suggestion);
}

}  // namespace zel::api
