/*
 * Lets staff search loyalty customers, read one customer and their movements, and edit the
 * internal notes. Lists stop at 100 rows, the biggest spenders or the latest movements first. The
 * ":id" of the paths is not read alike everywhere: the single read gives it to kCustomerByPhone,
 * while the notes and the movements match it against the customer's id.
 */
#include "api/guards.hpp"
#include "api/loyalty/records.hpp"
#include "api/loyalty/routes.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"

namespace zel::api::loyalty {
namespace {

constexpr const char* kBestSpenders = "SELECT * FROM loyalty_customers ORDER BY total_spent DESC LIMIT 100";
// The numbered ?1 lets one bound pattern serve both comparisons; two plain "?" would need it bound
// twice.
constexpr const char* kSearch =
    "SELECT * FROM loyalty_customers WHERE phone LIKE ?1 OR name LIKE ?1 ORDER BY total_spent DESC LIMIT 100";
constexpr const char* kMovements =
    "SELECT * FROM loyalty_transactions WHERE customer_id = ? ORDER BY created_at DESC LIMIT 100";
// Overwrites the column with whatever is bound, so a request without a text does not keep the old
// notes through this statement.
constexpr const char* kSetNotes = "UPDATE loyalty_customers SET internal_notes = ? WHERE id = ?";

struct UpdateNotesDto {
  std::optional<std::string> internal_notes;

  static constexpr auto record =
      http::record(
          "UpdateNotesDto",
          http::member("internal_notes", &UpdateNotesDto::internal_notes).at_most(kMaxNotesText).updating_stored())
          .updating("loyalty_customers");
};

struct CustomersQuery {
  std::optional<std::string> search;

  static constexpr auto record =
      http::record("CustomersQuery", http::member("search", &CustomersQuery::search).at_most(kMaxShortText))
          .last_query_value_wins();
};

http::Response customer_by_phone(const AppState& state, http::Request& request) {
  require_staff(state, request);
  auto connection = state.pool->acquire();
  const auto customer = db::query_optional(connection.db(), kCustomerByPhone, db::from_row<LoyaltyCustomer>,
                                           std::string(request.param("id")));
  // An unknown customer is answered with JSON null, not with the not-found error that set_notes
  // throws.
  if (!customer) return json_reply(nlohmann::json(nullptr));
  return record_reply(*customer);
}

http::Response set_notes(const AppState& state, http::Request& request, UpdateNotesDto dto, const auth::Claims&) {
  const std::string id(request.param("id"));
  // The update says nothing about an unknown id, since it merely matches no row; the lookup after
  // it both detects that case and supplies the reply.
  db::write_statement(*state.pool, kSetNotes, dto.internal_notes, id);
  auto connection = state.pool->acquire();
  const auto customer = find_customer(connection.db(), id);
  if (!customer) throw ApiError::not_found("client fidelite");
  return record_reply(*customer);
}

// The search keeps its own "%" and "_": staff may use them as wildcards.
http::Response list_customers(const AppState& state, http::Request&, CustomersQuery query, const auth::Claims&) {
  auto connection = state.pool->acquire();
  // An empty search counts as no search, so clearing the search box brings back the best spenders.
  if (!query.search || query.search->empty()) {
    return list_reply(db::query_all(connection.db(), kBestSpenders, db::from_row<LoyaltyCustomer>));
  }
  // The added "%" match the text anywhere: "06" becomes "%06%" and finds it inside a phone number
  // or a name.
  return list_reply(db::query_all(connection.db(), kSearch, db::from_row<LoyaltyCustomer>, "%" + *query.search + "%"));
}

http::Response movements(const AppState& state, http::Request& request) {
  require_staff(state, request);
  auto connection = state.pool->acquire();
  // Only the transactions are read, so an id without a customer gives an empty list rather than an
  // error.
  return list_reply(
      db::query_all(connection.db(), kMovements, db::from_row<LoyaltyTransaction>, std::string(request.param("id"))));
}

}  // namespace

void register_account_routes(Routes& routes) {
  routes.get("/api/loyalty/customers", with_query<CustomersQuery>(require_staff, list_customers), Exec::Blocking);
  routes.get("/api/loyalty/customers/:id", customer_by_phone);
  routes.patch("/api/loyalty/customers/:id", with_body<UpdateNotesDto>(require_staff, set_notes));
  routes.get("/api/loyalty/customers/:id/transactions", movements, Exec::Blocking);
}

}  // namespace zel::api::loyalty
