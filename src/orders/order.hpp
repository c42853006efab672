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

  static OrderItem from_row(const db::Row& row);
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
