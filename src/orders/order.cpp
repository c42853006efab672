/*
 * Orders and their lines become JSON in three ways: records written to a JsonWriter, two row
 * cursors merged straight into one, and nlohmann values. Keys come from the `fields` tables of
 * Order and OrderItem, so a field added there reaches each form; only "items" is named by hand.
 * The text forms with lines share write_with_items, which needs an object already open and leaves
 * it open.
 */
#include "orders/order.hpp"

namespace zel::orders {
namespace {

// An order's keys, then "items" with its lines, each part written by its own means.
template <class WriteOrder, class WriteLines>
void write_with_items(JsonWriter& out, WriteOrder&& write_order, WriteLines&& write_lines) {
  write_order();
  out.key("items").begin_array();
  write_lines();
  out.end_array();
}

}  // namespace

Order Order::from_row(const db::Row& row) { return db::from_row<Order>(row); }

OrderItem OrderItem::from_row(const db::Row& row) { return db::from_row<OrderItem>(row); }

void write_json(JsonWriter& out, const Order& order) { db::write_json(out, order); }

void write_json(JsonWriter& out, const OrderItem& item) { db::write_json(out, item); }

void write_fields(JsonWriter& out, const OrderWithItems& order) {
  write_with_items(
      out, [&] { db::write_fields(out, order.order); },
      [&] {
        for (const auto& item : order.items) write_json(out, item);
      });
}

void write_json(JsonWriter& out, const OrderWithItems& order) {
  out.begin_object();
  write_fields(out, order);
  out.end_object();
}

// A merge with one line of look-ahead: `line` tells whether `lines` stands on a row not yet
// written. For orders A, B, C and lines A1, A2, C1, A takes two and stops at C1, B gets an empty
// array and C takes C1.
void write_json(JsonWriter& out, db::Rows& orders, db::Rows& lines) {
  bool line = lines.next();
  out.begin_array();
  while (orders.next()) {
    const auto order = orders.row();
    const auto id = order.get<std::string_view>("id");
    out.begin_object();
    write_with_items(
        out, [&] { db::write_row_fields<Order>(out, order); },
        [&] {
          for (; line; line = lines.next()) {
            const auto item = lines.row();
            if (item.get<std::string_view>("order_id") != id) break;
            out.begin_object();
            db::write_row_fields<OrderItem>(out, item);
            out.end_object();
          }
        });
    out.end_object();
  }
  out.end_array();
  // A line whose order never came up holds back those behind it and is still pending here. The
  // array is already in `out`, so a caller that catches this must drop the text.
  if (line) throw db::DbError("order lines not grouped in the order of their orders");
}

std::string json_text(const OrderWithItems& order) {
  std::string text;
  JsonWriter out(text);
  write_json(out, order);
  return text;
}

std::string json_text(const std::vector<Order>& orders) {
  std::string text;
  JsonWriter out(text);
  out.begin_array();
  for (const auto& order : orders) write_json(out, order);
  out.end_array();
  return text;
}

nlohmann::json to_value(const Order& order) { return db::to_value<nlohmann::json>(order); }

nlohmann::json to_value(const OrderItem& item) { return db::to_value<nlohmann::json>(item); }

nlohmann::json to_value(const OrderWithItems& order) {
  auto value = to_value(order.order);
  // Set before the loop, so an order without lines carries [] and not null.
  auto& items = value["items"] = nlohmann::json::array();
  for (const auto& item : order.items) items.push_back(to_value(item));
  return value;
}

}  // namespace zel::orders
