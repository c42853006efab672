#pragma once
// The order as stored: its row, its lines, and the JSON forms in which every reply and event
// carries them. Rows decode by column name and strictly: a missing column or a value of
// another storage class is a db::DbError of the statement that read it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_writer.hpp"
#include "db/record.hpp"
#include "db/statement.hpp"

namespace zel::orders {

// A row of orders, without kiosk_device_id, waitlist_entry_id and idempotency_key.
struct Order {
  std::string id;
  std::string order_number;
  std::optional<std::string> table_id;
  std::optional<std::string> server_id;
  std::string source;
  std::string status;
  std::optional<std::string> notes_client;
  std::optional<std::string> notes_kitchen;
  double subtotal = 0;
  double discount_total = 0;
  double service_charge = 0;
  double total = 0;
  std::optional<std::string> cancelled_reason;
  std::string created_at;
  std::string updated_at;
  std::int64_t extra_minutes = 0;
  std::int64_t priority = 0;
  std::string order_type;
  std::string order_channel;
  double tax_amount = 0;

  static constexpr auto fields =
      db::fields(db::field("id", &Order::id), db::field("order_number", &Order::order_number),
                 db::field("table_id", &Order::table_id), db::field("server_id", &Order::server_id),
                 db::field("source", &Order::source), db::field("status", &Order::status),
                 db::field("notes_client", &Order::notes_client), db::field("notes_kitchen", &Order::notes_kitchen),
                 db::field("subtotal", &Order::subtotal), db::field("discount_total", &Order::discount_total),
                 db::field("service_charge", &Order::service_charge), db::field("total", &Order::total),
                 db::field("cancelled_reason", &Order::cancelled_reason), db::field("created_at", &Order::created_at),
                 db::field("updated_at", &Order::updated_at), db::field("extra_minutes", &Order::extra_minutes),
                 db::field("priority", &Order::priority), db::field("order_type", &Order::order_type),
                 db::field("order_channel", &Order::order_channel), db::field("tax_amount", &Order::tax_amount));
  static Order from_row(const db::Row& row);
};

// A row of order_items. options_json is carried as stored, never parsed.
struct OrderItem {
  std::string id;
  std::string order_id;
  std::optional<std::string> menu_item_id;
  std::string name_snapshot;
  double price_snapshot = 0;
  std::int64_t quantity = 0;
  std::optional<std::string> options_json;
  std::optional<std::string> notes;
  std::string status;
  std::string created_at;

  static constexpr auto fields = db::fields(
      db::field("id", &OrderItem::id), db::field("order_id", &OrderItem::order_id),
      db::field("menu_item_id", &OrderItem::menu_item_id), db::field("name_snapshot", &OrderItem::name_snapshot),
      db::field("price_snapshot", &OrderItem::price_snapshot), db::field("quantity", &OrderItem::quantity),
      db::field("options_json", &OrderItem::options_json), db::field("notes", &OrderItem::notes),
      db::field("status", &OrderItem::status), db::field("created_at", &OrderItem::created_at));
  static OrderItem from_row(const db::Row& row);
};

// The head of an order that the boards list before their own columns.
struct OrderHead {
  std::string id;
  std::string order_number;
  std::string status;
  double total = 0;
  std::int64_t extra_minutes = 0;
  std::int64_t priority = 0;
  std::string created_at;

  static constexpr auto fields =
      db::fields(db::field("id", &OrderHead::id), db::field("order_number", &OrderHead::order_number),
                 db::field("status", &OrderHead::status), db::field("total", &OrderHead::total),
                 db::field("extra_minutes", &OrderHead::extra_minutes), db::field("priority", &OrderHead::priority),
                 db::field("created_at", &OrderHead::created_at));
};

struct OrderWithItems {
  Order order;
  std::vector<OrderItem> items;
};

// The reply form: an object with the keys in field order, written where `out` stands.
void write_json(JsonWriter& out, const Order& order);
void write_json(JsonWriter& out, const OrderItem& item);
void write_json(JsonWriter& out, const OrderWithItems& order);
// The array of orders with their lines straight from rows of `SELECT *`, text written in place
// without a record between: `lines` gives every order's lines together, orders in the order
// `orders` gives them (a line left over is a db::DbError).
void write_json(JsonWriter& out, db::Rows& orders, db::Rows& lines);
// The flattened form: the 21 keys into an object the caller has opened and goes on with.
void write_fields(JsonWriter& out, const OrderWithItems& order);
// The reply body of one order.
std::string json_text(const OrderWithItems& order);
// The reply body of a list of orders without their lines.
std::string json_text(const std::vector<Order>& orders);

// The value form, for event payloads and embedding (its keys sort when written).
nlohmann::json to_value(const Order& order);
nlohmann::json to_value(const OrderItem& item);
nlohmann::json to_value(const OrderWithItems& order);

}  // namespace zel::orders
