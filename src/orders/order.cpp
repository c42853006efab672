#include "orders/order.hpp"

#include <string_view>
#include <type_traits>

#include "common/or_null.hpp"

namespace zel::orders {
namespace {

// A field's key in the reply form, which is also its column's name.
struct FieldName {
  template <std::size_t N>
  consteval FieldName(const char (&name)[N]) : key(name), column(name) {}
  JsonKey key;
  db::ColumnName column;
};

// Each record's fields, once, in declaration order, by their name and member: for the reply
// form, the value form and the decoding of rows alike.
template <class Visit>
void visit_members(std::type_identity<Order>, Visit&& visit) {
  visit("id", &Order::id);
  visit("order_number", &Order::order_number);
  visit("table_id", &Order::table_id);
  visit("server_id", &Order::server_id);
  visit("source", &Order::source);
  visit("status", &Order::status);
  visit("notes_client", &Order::notes_client);
  visit("notes_kitchen", &Order::notes_kitchen);
  visit("subtotal", &Order::subtotal);
  visit("discount_total", &Order::discount_total);
  visit("service_charge", &Order::service_charge);
  visit("total", &Order::total);
  visit("cancelled_reason", &Order::cancelled_reason);
  visit("created_at", &Order::created_at);
  visit("updated_at", &Order::updated_at);
  visit("extra_minutes", &Order::extra_minutes);
  visit("priority", &Order::priority);
  visit("order_type", &Order::order_type);
  visit("order_channel", &Order::order_channel);
  visit("tax_amount", &Order::tax_amount);
}

template <class Visit>
void visit_members(std::type_identity<OrderItem>, Visit&& visit) {
  visit("id", &OrderItem::id);
  visit("order_id", &OrderItem::order_id);
  visit("menu_item_id", &OrderItem::menu_item_id);
  visit("name_snapshot", &OrderItem::name_snapshot);
  visit("price_snapshot", &OrderItem::price_snapshot);
  visit("quantity", &OrderItem::quantity);
  visit("options_json", &OrderItem::options_json);
  visit("notes", &OrderItem::notes);
  visit("status", &OrderItem::status);
  visit("created_at", &OrderItem::created_at);
}

template <class Member>
struct MemberOf;
template <class Record, class T>
struct MemberOf<T Record::*> {
  using type = T;
};
// A member's value as a row reads it.
template <class Member>
using MemberValue = typename MemberOf<Member>::type;

// The same value read in place from the row: text as a view.
template <class T>
struct InPlaceValue {
  using type = T;
};
template <>
struct InPlaceValue<std::string> {
  using type = std::string_view;
};
template <>
struct InPlaceValue<std::optional<std::string>> {
  using type = std::optional<std::string_view>;
};

template <class Record, class Visit>
void visit_fields(const Record& record, Visit&& visit) {
  visit_members(std::type_identity<Record>(), [&](FieldName name, auto member) { visit(name.key, record.*member); });
}

// An order's keys, then "items" with its lines, each part written by its own means.
template <class WriteOrder, class WriteLines>
void write_with_items(JsonWriter& out, WriteOrder&& write_order, WriteLines&& write_lines) {
  write_order();
  out.key("items").begin_array();
  write_lines();
  out.end_array();
}

template <class Record>
Record record_of(const db::Row& row) {
  Record record;
  visit_members(std::type_identity<Record>(), [&](FieldName name, auto member) {
    record.*member = row.get<MemberValue<decltype(member)>>(name.column);
  });
  return record;
}

// The fields of a row written as they are read, without a record between.
template <class Record>
void write_row_fields(JsonWriter& out, const db::Row& row) {
  visit_members(std::type_identity<Record>(), [&](FieldName name, auto member) {
    out.field(name.key, row.get<typename InPlaceValue<MemberValue<decltype(member)>>::type>(name.column));
  });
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

Order Order::from_row(const db::Row& row) { return record_of<Order>(row); }

OrderItem OrderItem::from_row(const db::Row& row) { return record_of<OrderItem>(row); }

void write_json(JsonWriter& out, const Order& order) { write_object(out, order); }

void write_json(JsonWriter& out, const OrderItem& item) { write_object(out, item); }

void write_fields(JsonWriter& out, const OrderWithItems& order) {
  write_with_items(
      out, [&] { visit_fields(order.order, [&](JsonKey name, const auto& value) { out.field(name, value); }); },
      [&] {
        for (const auto& item : order.items) write_json(out, item);
      });
}

void write_json(JsonWriter& out, const OrderWithItems& order) {
  out.begin_object();
  write_fields(out, order);
  out.end_object();
}

void write_json(JsonWriter& out, db::Rows& orders, db::Rows& lines) {
  bool line = lines.next();
  out.begin_array();
  while (orders.next()) {
    const auto order = orders.row();
    const auto id = order.get<std::string_view>("id");
    out.begin_object();
    write_with_items(
        out, [&] { write_row_fields<Order>(out, order); },
        [&] {
          for (; line; line = lines.next()) {
            const auto item = lines.row();
            if (item.get<std::string_view>("order_id") != id) break;
            out.begin_object();
            write_row_fields<OrderItem>(out, item);
            out.end_object();
          }
        });
    out.end_object();
  }
  out.end_array();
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

nlohmann::json to_value(const Order& order) { return value_of(order); }

nlohmann::json to_value(const OrderItem& item) { return value_of(item); }

nlohmann::json to_value(const OrderWithItems& order) {
  auto value = to_value(order.order);
  auto& items = value["items"] = nlohmann::json::array();
  for (const auto& item : order.items) items.push_back(to_value(item));
  return value;
}

}  // namespace zel::orders
