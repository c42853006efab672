/*
 * Serves the delivery customers' cards: the list, the search, one card with its orders, creation
 * or change by phone, and partial change by id. The handlers check and shape the request, while
 * the delivery functions do the database work. Changes run inside db::write and answer with the
 * resulting card. The id finds a card in the routes, but the phone is what ties it to its orders.
 */
#include "api/delivery/routes.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "api/guards.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "common/text.hpp"
#include "db/column_updates.hpp"
#include "db/transaction.hpp"
#include "db/write.hpp"
#include "delivery/customers.hpp"

namespace zel::api {
namespace {

constexpr std::int64_t kMaxListed = 200;
constexpr std::int64_t kMaxFound = 20;
constexpr std::int64_t kCustomerMaxHistory = 50;

// An absent q is read as an empty one by search_customers, which answers with an empty list rather
// than a refusal.
struct SearchQuery {
  std::optional<std::string> q;
  static constexpr auto record =
      http::record("SearchQuery", http::member("q", &SearchQuery::q).at_most(kMaxShortText)).last_query_value_wins();
};

// The phone is the one plain string and must not be blank. The others stay optional on their way
// to delivery::upsert_customer, so a missing field remains distinct from an empty text.
struct UpsertCustomerDto {
  std::string phone;
  std::optional<std::string> name;
  std::optional<std::string> address;
  std::optional<std::string> district;
  std::optional<std::string> landmark;
  std::optional<std::string> notes;

  static constexpr auto record =
      http::record("UpsertCustomerDto", http::member("phone", &UpsertCustomerDto::phone).at_most(kMaxShortText),
                   http::member("name", &UpsertCustomerDto::name).at_most(kMaxShortText),
                   http::member("address", &UpsertCustomerDto::address).at_most(kMaxLongText),
                   http::member("district", &UpsertCustomerDto::district).at_most(kMaxShortText),
                   http::member("landmark", &UpsertCustomerDto::landmark).at_most(kMaxLongText),
                   http::member("notes", &UpsertCustomerDto::notes).at_most(kMaxLongText));
};

// Absent and null alike leave a field; the phone never changes.
struct UpdateCustomerDto {
  std::optional<std::string> name;
  std::optional<std::string> address;
  std::optional<std::string> district;
  std::optional<std::string> landmark;
  std::optional<std::string> notes;
  std::optional<bool> flagged;

  // The table named in updating() is the one update_customer writes; the two names go together.
  static constexpr auto record =
      http::record("UpdateCustomerDto",
                   http::member("name", &UpdateCustomerDto::name).at_most(kMaxShortText).updating_stored(),
                   http::member("address", &UpdateCustomerDto::address).at_most(kMaxLongText).updating_stored(),
                   http::member("district", &UpdateCustomerDto::district).at_most(kMaxShortText).updating_stored(),
                   http::member("landmark", &UpdateCustomerDto::landmark).at_most(kMaxLongText).updating_stored(),
                   http::member("notes", &UpdateCustomerDto::notes).at_most(kMaxLongText).updating_stored(),
                   http::member("flagged", &UpdateCustomerDto::flagged))
          .updating("delivery_customers");
};

http::Response list_customers(const AppState& state, http::Request& request) {
  require_staff(state, request);
  auto connection = state.pool->acquire();
  return list_reply(delivery::list_customers(connection.db(), kMaxListed));
}

// The text is matched as typed, spaces kept; only a blank one finds nothing.
http::Response search_customers(const AppState& state, http::Request&, SearchQuery query, const auth::Claims&) {
  const auto q = query.q.value_or("");
  // Answered before a connection is taken from the pool, so a blank search costs no database work.
  if (trim_white_space(q).empty()) return list_reply(std::vector<delivery::Customer>{});
  auto connection = state.pool->acquire();
  return list_reply(delivery::search_customers(connection.db(), q, kMaxFound));
}

// The figures cover the orders listed, the newest ones.
http::Response get_customer(const AppState& state, http::Request& request) {
  const std::string id(request.param("id"));
  require_staff(state, request);
  // Card and orders are read in one transaction: the phone that selects the orders is the one on
  // the card sent back.
  auto tx = db::Transaction::read(*state.pool);
  const auto card = delivery::find_customer(tx.db(), id);
  if (!card) throw ApiError::not_found("client");
  const auto history = delivery::customer_orders(tx.db(), card->phone, kCustomerMaxHistory);
  // Only orders whose status is "paid" add to the amount, while order_count takes the whole list:
  // two paid orders of 20 and 15 and an open one of 10 give total_spent 35 and order_count 3.
  double spent = 0;
  for (const auto& order : history) {
    if (order.status == "paid") spent += order.total;
  }
  std::string body;
  // Written by hand because the card's own fields, the two figures and the history sit side by
  // side in one object. The list must come right after key("history"), as it is that key's value.
  JsonWriter out(body);
  out.begin_object();
  db::write_fields(out, *card);
  out.field("total_spent", spent).field("order_count", static_cast<std::int64_t>(history.size())).key("history");
  write_list(out, history);
  out.end_object();
  return http::Response::json(200, std::move(body));
}

http::Response upsert_customer(const AppState& state, http::Request&, UpsertCustomerDto dto, const auth::Claims&) {
  // The trimmed text is both tested and stored, so " 0601 " and "0601" reach the upsert as the
  // same phone, and one made of spaces is refused before the write opens.
  auto phone = trim_white_space(dto.phone);
  if (phone.empty()) throw ApiError::bad_request("le telephone est requis");
  const auto card = db::write(*state.pool, [&](db::Database& db) {
    // The phone is moved out of the enclosing function here, so nothing after this call may read
    // it.
    return delivery::upsert_customer(db,
                                     {.phone = std::move(phone),
                                      .name = dto.name,
                                      .address = dto.address,
                                      .district = dto.district,
                                      .landmark = dto.landmark,
                                      .notes = dto.notes},
                                     now_rfc3339(*state.clock));
  });
  return record_reply(card);
}

// One write: an unknown card changes nothing.
http::Response update_customer(const AppState& state, http::Request& request, UpdateCustomerDto dto,
                               const auth::Claims&) {
  const std::string id(request.param("id"));
  db::ColumnUpdates updates;
  updates.given("name", dto.name)
      .given("address", dto.address)
      .given("district", dto.district)
      .given("landmark", dto.landmark)
      .given("notes", dto.notes)
      .given("flagged", dto.flagged);
  const auto card = db::write(*state.pool, [&](db::Database& db) {
    // The order matters: fields first, then the update time, then the reading, so that the card
    // returned carries both. touch_customer is called whatever fields the body held.
    updates.run(db, "delivery_customers", "id", id);
    delivery::touch_customer(db, id, now_rfc3339(*state.clock));
    auto stored = delivery::find_customer(db, id);
    // An unknown id shows only here, when the reading finds no card; the throw leaves the callback
    // before it can return one.
    if (!stored) throw ApiError::not_found("client");
    return stored;
  });
  return record_reply(*card);
}

}  // namespace

// The list and the search sort the whole file, off the I/O threads.
void register_delivery_customer_routes(Routes& routes) {
  routes.get("/api/delivery/customers", list_customers, Exec::Blocking);
  // This path also fits the :id pattern below, with "search" as the id; it is registered first.
  routes.get("/api/delivery/customers/search", with_query<SearchQuery>(require_staff, search_customers),
             Exec::Blocking);
  routes.get("/api/delivery/customers/:id", get_customer, Exec::Blocking);
  routes.post("/api/delivery/customers", with_body<UpsertCustomerDto>(require_staff, upsert_customer));
  routes.patch("/api/delivery/customers/:id", with_body<UpdateCustomerDto>(require_staff, update_customer));
}

}  // namespace zel::api
