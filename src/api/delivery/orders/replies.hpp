#pragma once
// What the delivery routes answer besides a bare ticket: a row of the board and of a driver's
// list, and one delivery with its order.

#include <cstdint>
#include <optional>
#include <string>

#include "common/json_writer.hpp"
#include "db/statement.hpp"
#include "delivery/ticket.hpp"
#include "http/message.hpp"
#include "orders/order.hpp"

namespace zel::api {

// A row of the board and of a driver's list: the order's figures, then its ticket's.
struct DeliveryBoardRow {
  std::string id;  // the order's
  std::string order_number;
  std::string status;
  double total = 0;
  std::int64_t extra_minutes = 0;
  std::int64_t priority = 0;
  std::string created_at;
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

  static DeliveryBoardRow from_row(const db::Row& row);
  void write(JsonWriter& out) const;
};

// 200 with the order's fields at the top level, then "delivery": the ticket.
http::Response delivery_detail_reply(const orders::OrderWithItems& order, const delivery::DeliveryOrder& ticket);

}  // namespace zel::api
