/*
 * Builds the reply for one delivery in a single string, the order's fields first and the ticket
 * nested last, then moves it into the response.
 */
#include "api/delivery/orders/replies.hpp"

namespace zel::api {

http::Response delivery_detail_reply(const orders::OrderWithItems& order, const delivery::DeliveryOrder& ticket) {
  std::string body;
  JsonWriter out(body);
  out.begin_object();
  orders::write_fields(out, order);
  out.key("delivery");
  db::write_json(out, ticket);
  out.end_object();
  return http::Response::json(200, std::move(body));
}

}  // namespace zel::api
