#pragma once
// What the delivery routes answer besides a bare ticket: a row of the board and of a driver's
// list, and one delivery with its order.

#include <cstdint>
#include <optional>
#include <string>

#include "common/json_writer.hpp"
#include "db/record.hpp"
#include "db/statement.hpp"
#include "delivery/ticket.hpp"
#include "http/message.hpp"
#include "orders/order.hpp"

namespace zel::api {

// A row of the board and of a driver's list: the order's figures, then its ticket's.
struct DeliveryBoardRow : orders::OrderHead {
  std::string delivery_order_id;
  std::optional<std::string> customer_name;
  std::optional<std::string> customer_phone;
  std::optional<std::string> address;
  std::optional<std::string> district;
  std::optional<std::string> landmark;
  std::optional<std::string> delivery_zone_id;
  double delivery_fee = 0;
  std::optional<std::string> driver_id;
  std::optional<std::string> driver_name;
  std::string delivery_status;
  std::optional<std::string> payment_method;
  std::optional<double> amount_to_collect;
  std::optional<std::string> notes;
  std::optional<std::string> failure_reason;

  static constexpr auto fields = db::fields(
      db::base<orders::OrderHead>(), db::field("delivery_order_id", &DeliveryBoardRow::delivery_order_id),
      db::field("customer_name", &DeliveryBoardRow::customer_name),
      db::field("customer_phone", &DeliveryBoardRow::customer_phone), db::field("address", &DeliveryBoardRow::address),
      db::field("district", &DeliveryBoardRow::district), db::field("landmark", &DeliveryBoardRow::landmark),
      db::field("delivery_zone_id", &DeliveryBoardRow::delivery_zone_id),
      db::field("delivery_fee", &DeliveryBoardRow::delivery_fee), db::field("driver_id", &DeliveryBoardRow::driver_id),
      db::field("driver_name", &DeliveryBoardRow::driver_name),
      db::field("delivery_status", &DeliveryBoardRow::delivery_status),
      db::field("payment_method", &DeliveryBoardRow::payment_method),
      db::field("amount_to_collect", &DeliveryBoardRow::amount_to_collect),
      db::field("notes", &DeliveryBoardRow::notes), db::field("failure_reason", &DeliveryBoardRow::failure_reason));

  static DeliveryBoardRow from_row(const db::Row& row) { return db::from_row<DeliveryBoardRow>(row); }
};

// 200 with the order's fields at the top level, then "delivery": the ticket.
http::Response delivery_detail_reply(const orders::OrderWithItems& order, const delivery::DeliveryOrder& ticket);

}  // namespace zel::api
