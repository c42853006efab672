#include "orders/order.hpp"

#include "common/or_null.hpp"

namespace zel::orders {
namespace {

// Each record's fields, once, in declaration order: for the reply form and the value form alike.
template <class Visit>
void visit_fields(const Order& o, Visit&& visit) {
  visit("id", o.id);
  visit("order_number", o.order_number);
  visit("table_id", o.table_id);
  visit("server_id", o.server_id);
  visit("source", o.source);
  visit("status", o.status);
  visit("notes_client", o.notes_client);
  visit("notes_kitchen", o.notes_kitchen);
  visit("subtotal", o.subtotal);
  visit("discount_total", o.discount_total);
  visit("service_charge", o.service_charge);
  visit("total", o.total);
  visit("cancelled_reason", o.cancelled_reason);
  visit("created_at", o.created_at);
  visit("updated_at", o.updated_at);
  visit("extra_minutes", o.extra_minutes);
  visit("priority", o.priority);
  visit("order_type", o.order_type);
  visit("order_channel", o.order_channel);
  visit("tax_amount", o.tax_amount);
}

template <class Visit>
void visit_fields(const OrderItem& i, Visit&& visit) {
  visit("id", i.id);
  visit("order_id", i.order_id);
  visit("menu_item_id", i.menu_item_id);
  visit("name_snapshot", i.name_snapshot);
  visit("price_snapshot", i.price_snapshot);
  visit("quantity", i.quantity);
  visit("options_json", i.options_json);
  visit("notes", i.notes);
  visit("status", i.status);
  visit("created_at", i.created_at);
}

template <class Record>
void write_object(JsonWriter& out, const Record& record) {
  out.begin_object();
  visit_fields(record, [&](JsonKey name, const auto& value) { out.field(name, value); });
  out.end_object();
}

template <class Record>
nlohmann::json value_of(const Record& record) {
  auto value = nlohmann::json::object();
  visit_fields(record, [&](JsonKey name, const auto& field) {
    using Field = std::decay_t<decltype(field)>;
    if constexpr (std::is_same_v<Field, std::optional<std::string>>) {
      value[name.text()] = or_null(field);
    } else {
      value[name.text()] = field;
    }
  });
  return value;
}

}  // namespace

Order Order::from_row(const db::Row& row) {
  return Order{
      .id = row.get<std::string>("id"),
      .order_number = row.get<std::string>("order_number"),
      .table_id = row.get<std::optional<std::string>>("table_id"),
      .server_id = row.get<std::optional<std::string>>("server_id"),
      .source = row.get<std::string>("source"),
      .status = row.get<std::string>("status"),
      .notes_client = row.get<std::optional<std::string>>("notes_client"),
      .notes_kitchen = row.get<std::optional<std::string>>("notes_kitchen"),
      .subtotal = row.get<double>("subtotal"),
      .discount_total = row.get<double>("discount_total"),
      .service_charge = row.get<double>("service_charge"),
      .total = row.get<double>("total"),
      .cancelled_reason = row.get<std::optional<std::string>>("cancelled_reason"),
      .created_at = row.get<std::string>("created_at"),
      .updated_at = row.get<std::string>("updated_at"),
      .extra_minutes = row.get<std::int64_t>("extra_minutes"),
      .priority = row.get<std::int64_t>("priority"),
      .order_type = row.get<std::string>("order_type"),
      .order_channel = row.get<std::string>("order_channel"),
      .tax_amount = row.get<double>("tax_amount"),
  };
}

OrderItem OrderItem::from_row(const db::Row& row) {
  return OrderItem{
      .id = row.get<std::string>("id"),
      .order_id = row.get<std::string>("order_id"),
      .menu_item_id = row.get<std::optional<std::string>>("menu_item_id"),
      .name_snapshot = row.get<std::string>("name_snapshot"),
      .price_snapshot = row.get<double>("price_snapshot"),
      .quantity = row.get<std::int64_t>("quantity"),
      .options_json = row.get<std::optional<std::string>>("options_json"),
      .notes = row.get<std::optional<std::string>>("notes"),
      .status = row.get<std::string>("status"),
      .created_at = row.get<std::string>("created_at"),
  };
}

void write_json(JsonWriter& out, const Order& order) { write_object(out, order); }

void write_json(JsonWriter& out, const OrderItem& item) { write_object(out, item); }

void write_fields(JsonWriter& out, const OrderWithItems& order) {
  visit_fields(order.order, [&](JsonKey name, const auto& value) { out.field(name, value); });
  out.key("items").begin_array();
  for (const auto& item : order.items) write_json(out, item);
  out.end_array();
}

void write_json(JsonWriter& out, const OrderWithItems& order) {
  out.begin_object();
  write_fields(out, order);
  out.end_object();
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

nlohmann::json to_value(const Order& order) { return value_of(order); }

nlohmann::json to_value(const OrderItem& item) { return value_of(item); }

nlohmann::json to_value(const OrderWithItems& order) {
  auto value = to_value(order.order);
  auto& items = value["items"] = nlohmann::json::array();
  for (const auto& item : order.items) items.push_back(to_value(item));
  return value;
}

}  // namespace zel::orders
