#include "api/suppliers/records.hpp"

#include "common/api_error.hpp"

namespace zel::api::suppliers {
namespace {

constexpr const char* kSupplierById = "SELECT * FROM suppliers WHERE id = ?";
constexpr const char* kPurchaseById = "SELECT * FROM supplier_purchases WHERE id = ?";

}  // namespace

Supplier Supplier::from_row(const db::Row& row) {
  return Supplier{
      .id = row.get<std::string>("id"),
      .name = row.get<std::string>("name"),
      .phone = row.get<std::optional<std::string>>("phone"),
      .email = row.get<std::optional<std::string>>("email"),
      .address = row.get<std::optional<std::string>>("address"),
      .contact_person = row.get<std::optional<std::string>>("contact_person"),
      .category = row.get<std::string>("category"),
      .notes = row.get<std::optional<std::string>>("notes"),
      .active = row.get<std::int64_t>("active"),
      .created_at = row.get<std::string>("created_at"),
      .updated_at = row.get<std::string>("updated_at"),
  };
}

void Supplier::write(JsonWriter& out) const {
  out.begin_object()
      .field("id", id)
      .field("name", name)
      .field("phone", phone)
      .field("email", email)
      .field("address", address)
      .field("contact_person", contact_person)
      .field("category", category)
      .field("notes", notes)
      .field("active", active)
      .field("created_at", created_at)
      .field("updated_at", updated_at)
      .end_object();
}

SupplierPurchase SupplierPurchase::from_row(const db::Row& row) {
  return SupplierPurchase{
      .id = row.get<std::string>("id"),
      .supplier_id = row.get<std::string>("supplier_id"),
      .invoice_number = row.get<std::optional<std::string>>("invoice_number"),
      .purchase_date = row.get<std::string>("purchase_date"),
      .total_amount = row.get<double>("total_amount"),
      .amount_paid = row.get<double>("amount_paid"),
      .status = row.get<std::string>("status"),
      .notes = row.get<std::optional<std::string>>("notes"),
      .created_by_user_id = row.get<std::optional<std::string>>("created_by_user_id"),
      .created_at = row.get<std::string>("created_at"),
  };
}

void SupplierPurchase::write(JsonWriter& out) const {
  out.begin_object()
      .field("id", id)
      .field("supplier_id", supplier_id)
      .field("invoice_number", invoice_number)
      .field("purchase_date", purchase_date)
      .field("total_amount", total_amount)
      .field("amount_paid", amount_paid)
      .field("status", status)
      .field("notes", notes)
      .field("created_by_user_id", created_by_user_id)
      .field("created_at", created_at)
      .end_object();
}

SupplierPurchaseItem SupplierPurchaseItem::from_row(const db::Row& row) {
  return SupplierPurchaseItem{
      .id = row.get<std::string>("id"),
      .purchase_id = row.get<std::string>("purchase_id"),
      .stock_item_id = row.get<std::optional<std::string>>("stock_item_id"),
      .label = row.get<std::string>("label"),
      .quantity = row.get<double>("quantity"),
      .unit_price = row.get<double>("unit_price"),
      .subtotal = row.get<double>("subtotal"),
  };
}

void SupplierPurchaseItem::write(JsonWriter& out) const {
  out.begin_object()
      .field("id", id)
      .field("purchase_id", purchase_id)
      .field("stock_item_id", stock_item_id)
      .field("label", label)
      .field("quantity", quantity)
      .field("unit_price", unit_price)
      .field("subtotal", subtotal)
      .end_object();
}

SupplierPayment SupplierPayment::from_row(const db::Row& row) {
  return SupplierPayment{
      .id = row.get<std::string>("id"),
      .purchase_id = row.get<std::string>("purchase_id"),
      .amount = row.get<double>("amount"),
      .method = row.get<std::string>("method"),
      .created_by_user_id = row.get<std::optional<std::string>>("created_by_user_id"),
      .created_at = row.get<std::string>("created_at"),
  };
}

void SupplierPayment::write(JsonWriter& out) const {
  out.begin_object()
      .field("id", id)
      .field("purchase_id", purchase_id)
      .field("amount", amount)
      .field("method", method)
      .field("created_by_user_id", created_by_user_id)
      .field("created_at", created_at)
      .end_object();
}

Supplier load_supplier(db::Database& db, const std::string& id) {
  auto supplier = db::query_optional(db, kSupplierById, Supplier::from_row, id);
  if (!supplier) throw ApiError::not_found("fournisseur");
  return std::move(*supplier);
}

SupplierPurchase load_purchase(db::Database& db, const std::string& id) {
  auto purchase = db::query_optional(db, kPurchaseById, SupplierPurchase::from_row, id);
  if (!purchase) throw ApiError::not_found("achat");
  return std::move(*purchase);
}

}  // namespace zel::api::suppliers
