/*
 * Creates, edits, lists and hands over takeaway orders. Each one spans two rows, one in `orders`
 * and one in `takeaway_orders`, tied by `order_id`: creation writes both through
 * `orders::create_order`, an edit touches the second alone, and the board joins them. Status moves
 * go through `orders::change_order_status` and are not written here directly. Handlers that take a
 * body get their staff check from `with_body` at registration, while the other two must call
 * `require_staff` themselves before anything else.
 */
#include "api/takeaway.hpp"

#include "activity/activity.hpp"
#include "api/guards.hpp"
#include "api/orders/routes.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "db/column_updates.hpp"
#include "db/record.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "orders/create.hpp"
#include "orders/status.hpp"
#include "orders/status_change.hpp"
#include "orders/takeaway_row.hpp"
#include "state/engine_env.hpp"

namespace zel::api {
namespace {

// The inner join shows an order only if it has its `takeaway_orders` row. The status list is a
// macro pasted between string literals, so it has to be a literal itself, and the newline after it
// keeps it apart from ORDER BY. The oldest order comes first.
constexpr const char* kTakeawayBoard =
    "SELECT o.id, o.order_number, o.status, o.total, o.extra_minutes, o.priority, o.created_at,\n"
    "t.customer_name, t.customer_phone, t.pickup_time\n"
    "FROM orders o JOIN takeaway_orders t ON t.order_id = o.id\n"
    "WHERE o.order_type = 'takeaway' AND o.status NOT IN " ZEL_ORDER_CLOSED_STATUSES
    "\n"
    "ORDER BY o.created_at ASC";

struct CreateTakeawayDto {
  std::optional<std::string> customer_name;
  std::optional<std::string> customer_phone;
  std::optional<std::string> pickup_time;
  // An absent list reads as an empty one and reaches `orders::create_order` that way.
  std::vector<orders::NewOrderItemDto> items;
  std::optional<std::string> notes_client;
  std::string order_channel = orders::kDefaultOrderChannel;
  std::optional<std::string> idempotency_key;

  // The array form may stop after any member.
  static constexpr auto record = http::record(
      "CreateTakeawayDto",
      http::member("customer_name", &CreateTakeawayDto::customer_name).at_most(kMaxShortText).or_default(),
      http::member("customer_phone", &CreateTakeawayDto::customer_phone).at_most(kMaxPhoneText).or_default(),
      http::member("pickup_time", &CreateTakeawayDto::pickup_time).at_most(kMaxShortText).or_default(),
      http::member("items", &CreateTakeawayDto::items).or_default(),
      http::member("notes_client", &CreateTakeawayDto::notes_client).at_most(kMaxOrderNoteText).or_default(),
      http::member("order_channel", &CreateTakeawayDto::order_channel)
          .at_most(kMaxShortText)
          .or_default(orders::kDefaultOrderChannel),
      http::member("idempotency_key", &CreateTakeawayDto::idempotency_key)
          .at_most(kMaxKeyText)
          .naming_stored()
          .or_default());
};

// All three members even in the array form, where they may be null.
struct UpdateTakeawayDto {
  // A null member means "leave as stored", so this request can replace a text but cannot set it
  // back to NULL.
  std::optional<std::string> customer_name;
  std::optional<std::string> customer_phone;
  std::optional<std::string> pickup_time;

  // The table and key named at the end must stay the ones that `update_takeaway_order` passes to
  // `fields.run`.
  static constexpr auto record =
      http::record(
          "UpdateTakeawayDto",
          http::member("customer_name", &UpdateTakeawayDto::customer_name).at_most(kMaxShortText).updating_stored(),
          http::member("customer_phone", &UpdateTakeawayDto::customer_phone).at_most(kMaxPhoneText).updating_stored(),
          http::member("pickup_time", &UpdateTakeawayDto::pickup_time).at_most(kMaxShortText))
          .updating("takeaway_orders", "order_id");
};

// One field list serves both to read a row and to write its JSON. The base's fields come first and
// the customer's follow in the same flat object, so every name here needs a column in
// `kTakeawayBoard`.
struct TakeawayBoardEntry : orders::OrderHead {
  std::optional<std::string> customer_name;
  std::optional<std::string> customer_phone;
  std::optional<std::string> pickup_time;

  static constexpr auto fields =
      db::fields(db::base<orders::OrderHead>(), db::field("customer_name", &TakeawayBoardEntry::customer_name),
                 db::field("customer_phone", &TakeawayBoardEntry::customer_phone),
                 db::field("pickup_time", &TakeawayBoardEntry::pickup_time));
};

// The customer's row commits with the order, so that no announced order ever lacks it and a
// retry cannot make a second one. A replayed key answers the stored order and adds nothing.
http::Response create_takeaway_order(const AppState& state, http::Request&, CreateTakeawayDto body,
                                     const auth::Claims& caller) {
  orders::CreateOrderDto order_request;
  // Source and order type are fixed by this route; the body has no member for either.
  order_request.source = "caisse";
  // Only members that `with_row` does not need are moved out of `body`. It captures by reference
  // and reads the three customer texts later, when `create_order` calls it, so moving those here
  // would store emptied values.
  order_request.items = std::move(body.items);
  order_request.order_type = "takeaway";
  order_request.order_channel = std::move(body.order_channel);
  order_request.notes_client = std::move(body.notes_client);
  order_request.idempotency_key = std::move(body.idempotency_key);
  // The right to discount comes from the caller's claims, not from anything the request says.
  order_request.may_discount = may_discount(state, caller);
  // Runs inside the order's own write, through the `w` it is given. Using another connection here
  // would separate the customer's row and the log entry from the order they belong to.
  const auto with_row = [&](db::Write& w, const orders::NewOrder& order) -> orders::StepAnnouncement {
    orders::insert_takeaway_row(
        w, *state.clock, order.id,
        {.name = body.customer_name, .phone = body.customer_phone, .pickup_time = body.pickup_time});
    activity::log_activity(
        w, *state.clock,
        {.user_id = caller.sub, .action = "takeaway.created", .module = "takeaway", .detail = body.customer_name});
    // The event is returned as a step to run later rather than published on the spot, while the
    // write could still fail. The id is captured by value because `order` is only a reference that
    // need not outlive this call.
    return [id = order.id](events::Announcer& announce) {
      announce.publish(events::Event::make("takeaway.order.created", {{"order_id", id}}));
    };
  };
  return order_reply(orders::create_order(engine_env(state), order_request, caller.sub, with_row));
}

http::Response update_takeaway_order(const AppState& state, http::Request& request, UpdateTakeawayDto body,
                                     const auth::Claims&) {
  const std::string id(request.param("id"));
  db::ColumnUpdates fields;
  fields.given("customer_name", body.customer_name)
      .given("customer_phone", body.customer_phone)
      .given("pickup_time", body.pickup_time);
  // A body with all three members null writes nothing and still answers ok.
  if (!fields.empty()) {
    db::write(*state.pool, [&](db::Database& db) { fields.run(db, "takeaway_orders", "order_id", id); });
  }
  return ok_reply();
}

http::Response list_takeaway_orders(const AppState& state, http::Request& request) {
  require_staff(state, request);
  auto connection = state.pool->acquire();
  const auto board = db::query_all(connection.db(), kTakeawayBoard, db::from_row<TakeawayBoardEntry>);
  std::string body;
  JsonWriter out(body);
  out.begin_array();
  for (const auto& entry : board) db::write_json(out, entry);
  out.end_array();
  return http::Response::json(200, std::move(body));
}

// Handed over, then waiting at the cash desk: two moves of the status machine, so a ready
// order alone goes through, and a failure of the second leaves it served.
http::Response mark_picked_up(const AppState& state, http::Request& request) {
  const auto caller = require_staff(state, request);
  const std::string id(request.param("id"));
  const auto env = engine_env(state);
  // The result of this move is dropped, so a refusal stops the hand-over only by throwing, before
  // the second move is tried.
  orders::change_order_status(env, {.order_id = id, .target = orders::OrderStatus::Served, .user_id = caller.sub});
  // The pick-up event travels with the second move alone: an order that stops at served is not
  // announced as picked up.
  return order_reply(orders::change_order_status(
      env, {.order_id = id, .target = orders::OrderStatus::BillRequested, .user_id = caller.sub},
      {events::Event::make("takeaway.order.picked_up", {{"order_id", id}})}));
}

}  // namespace

void register_takeaway_routes(Routes& routes) {
  routes.get("/api/takeaway/orders", list_takeaway_orders, Exec::Read);
  routes.post("/api/takeaway/orders", with_body<CreateTakeawayDto>(require_staff, create_takeaway_order));
  routes.patch("/api/takeaway/orders/:id", with_body<UpdateTakeawayDto>(require_staff, update_takeaway_order));
  routes.post("/api/takeaway/orders/:id/mark-picked-up", mark_picked_up);
}

}  // namespace zel::api
