#include "api/delivery/orders/replies.hpp"

namespace zel::api {

DeliveryBoardRow DeliveryBoardRow::from_row(const db::Row& row) {
  return {.id = row.get<std::string>("id"),
          .order_number = row.get<std::string>("order_number"),
          .status = row.get<std::string>("status"),
          .total = row.get<double>("total"),
          .extra_minutes = row.get<std::int64_t>("extra_minutes"),
          .priority = row.get<std::int64_t>("priority"),
          .created_at = row.get<std::string>("created_at"),
          .delivery_order_id = row.get<std::string>("delivery_order_id"),
          .customer_name = row.get<std::optional<std::string>>("customer_name"),
          .customer_phone = row.get<std::optional<std::string>>("customer_phone"),
          .address = row.get<std::optional<std::string>>("address"),
          .district = row.get<std::optional<std::string>>("district"),
          .landmark = row.get<std::optional<std::string>>("landmark"),
          .delivery_zone_id = row.get<std::optional<std::string>>("delivery_zone_id"),
          .delivery_fee = row.get<double>("delivery_fee"),
          .driver_id = row.get<std::optional<std::string>>("driver_id"),
          .driver_name = row.get<std::optional<std::string>>("driver_name"),
          .delivery_status = row.get<std::string>("delivery_status"),
          .payment_method = row.get<std::optional<std::string>>("payment_method"),
          .amount_to_collect = row.get<std::optional<double>>("amount_to_collect"),
          .notes = row.get<std::optional<std::string>>("notes"),
          .failure_reason = row.get<std::optional<std::string>>("failure_reason")};
}

void DeliveryBoardRow::write(JsonWriter& out) const {
  out.begin_object()
      .field("id", id)
      .field("order_number", order_number)
      .field("status", status)
      .field("total", total)
      .field("extra_minutes", extra_minutes)
      .field("priority", priority)
      .field("created_at", created_at)
      .field("delivery_order_id", delivery_order_id)
      .field("customer_name", customer_name)
      .field("customer_phone", customer_phone)
      .field("address", address)
      .field("district", district)
      .field("landmark", landmark)
      .field("delivery_zone_id", delivery_zone_id)
      .field("delivery_fee", delivery_fee)
      .field("driver_id", driver_id)
      .field("driver_name", driver_name)
      .field("delivery_status", delivery_status)
      .field("payment_method", payment_method)
      .field("amount_to_collect", amount_to_collect)
      .field("notes", notes)
      .field("failure_reason", failure_reason)
      .end_object();
}

http::Response delivery_detail_reply(const orders::OrderWithItems& order, const delivery::DeliveryOrder& ticket) {
  std::string body;
  JsonWriter out(body);
  out.begin_object();
  orders::write_fields(out, order);
  out.key("delivery");
  ticket.write(out);
  out.end_object();
  return http::Response::json(200, std::move(body));
}

}  // namespace zel::api
