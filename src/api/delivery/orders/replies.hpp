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
struct DeliveryBoardRow : orders::OrderHead, delivery::TicketRecipient, delivery::TicketCollection {
  std::string delivery_order_id;
  std::optional<std::string> driver_name;
  std::string delivery_status;

  using T = DeliveryBoardRow;
  static constexpr auto fields =
      db::fields(db::base<orders::OrderHead>(), db::field("delivery_order_id", &T::delivery_order_id),
                 db::base<delivery::TicketRecipient>(), db::field("driver_name", &T::driver_name),
                 db::field("delivery_status", &T::delivery_status), db::base<delivery::TicketCollection>());

  static DeliveryBoardRow from_row(const db::Row& row) { return db::from_row<DeliveryBoardRow>(row); }
};

// 200 with the order's fields at the top level, then "delivery": the ticket.
http::Response delivery_detail_reply(const orders::OrderWithItems& order, const delivery::DeliveryOrder& ticket);

}  // namespace zel::api
