/*
 * Describes how rows of suppliers, purchases, purchase lines and payments become structs and then
 * JSON. Each row type lists its columns in fields, from_row fills the struct from a SELECT *
 * result, and the routes pass the struct on to the JSON helpers. Columns that may be NULL are
 * std::optional members. The two load functions take an open database handle rather than the pool,
 * so they can run inside a caller's transaction.
 */
#pragma once
// The rows of the supplier side as they are read and written to JSON, their limits, and the
// reads that several routes share.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "db/database.hpp"
#include "db/record.hpp"
#include "db/statement.hpp"

namespace zel::api::suppliers {

// Counts the lines of one purchase: 500 are accepted, 501 are refused by check_purchase.
inline constexpr std::size_t kMaxPurchaseLines = 500;

// A supplier as its creation gives it: the request's members, which the stored row holds too.
struct NewSupplier {
  std::string name;
  std::optional<std::string> phone;
  std::optional<std::string> email;
  std::optional<std::string> address;
  std::optional<std::string> contact_person;
  // Not optional, unlike the contact details: creation fills in "autre" when the request has none.
  std::string category;
  std::optional<std::string> notes;
};

struct Supplier : NewSupplier {
  std::string id;
  // 1 while in use and 0 once deactivated. It is read as an integer, although the update request
  // sends a boolean.
  std::int64_t active = 1;
  std::string created_at;
  std::string updated_at;

  // Names the inherited members as well, since this list is what ties columns to members; a new
  // member of NewSupplier has to be added here to be loaded.
  static constexpr auto fields = db::fields(
      db::field("id", &Supplier::id), db::field("name", &Supplier::name), db::field("phone", &Supplier::phone),
      db::field("email", &Supplier::email), db::field("address", &Supplier::address),
      db::field("contact_person", &Supplier::contact_person), db::field("category", &Supplier::category),
      db::field("notes", &Supplier::notes), db::field("active", &Supplier::active),
      db::field("created_at", &Supplier::created_at), db::field("updated_at", &Supplier::updated_at));

  // Gives queries a plain function to pass as their row reader; the other row types follow the
  // same pattern.
  static Supplier from_row(const db::Row& row) { return db::from_row<Supplier>(row); }
};

struct SupplierPurchase {
  std::string id;
  std::string supplier_id;
  std::optional<std::string> invoice_number;
  // Set from the same clock reading as created_at when the purchase is recorded.
  std::string purchase_date;
  double total_amount = 0;
  // Sum of the payments so far. It can exceed total_amount, because a payment larger than the
  // amount due is taken whole.
  double amount_paid = 0;
  // One of 'non_paye', 'partiel' or 'paye', recomputed with each payment from amount_paid and
  // total_amount.
  std::string status;
  std::optional<std::string> notes;
  std::optional<std::string> created_by_user_id;
  std::string created_at;

  static constexpr auto fields =
      db::fields(db::field("id", &SupplierPurchase::id), db::field("supplier_id", &SupplierPurchase::supplier_id),
                 db::field("invoice_number", &SupplierPurchase::invoice_number),
                 db::field("purchase_date", &SupplierPurchase::purchase_date),
                 db::field("total_amount", &SupplierPurchase::total_amount),
                 db::field("amount_paid", &SupplierPurchase::amount_paid),
                 db::field("status", &SupplierPurchase::status), db::field("notes", &SupplierPurchase::notes),
                 db::field("created_by_user_id", &SupplierPurchase::created_by_user_id),
                 db::field("created_at", &SupplierPurchase::created_at));

  static SupplierPurchase from_row(const db::Row& row) { return db::from_row<SupplierPurchase>(row); }
};

struct SupplierPurchaseItem {
  std::string id;
  std::string purchase_id;
  // Empty for a line that moved no stock.
  std::optional<std::string> stock_item_id;
  std::string label;
  double quantity = 0;
  double unit_price = 0;
  // Quantity times unit price as computed at creation, without rounding: 3 at 2.50 is stored as
  // 7.50.
  double subtotal = 0;

  static constexpr auto fields = db::fields(
      db::field("id", &SupplierPurchaseItem::id), db::field("purchase_id", &SupplierPurchaseItem::purchase_id),
      db::field("stock_item_id", &SupplierPurchaseItem::stock_item_id),
      db::field("label", &SupplierPurchaseItem::label), db::field("quantity", &SupplierPurchaseItem::quantity),
      db::field("unit_price", &SupplierPurchaseItem::unit_price),
      db::field("subtotal", &SupplierPurchaseItem::subtotal));

  static SupplierPurchaseItem from_row(const db::Row& row) { return db::from_row<SupplierPurchaseItem>(row); }
};

struct SupplierPayment {
  std::string id;
  std::string purchase_id;
  // Greater than zero, since create_supplier_payment refuses anything else; the same amount is
  // added to the purchase's amount_paid in that transaction.
  double amount = 0;
  std::string method;
  std::optional<std::string> created_by_user_id;
  std::string created_at;

  static constexpr auto fields =
      db::fields(db::field("id", &SupplierPayment::id), db::field("purchase_id", &SupplierPayment::purchase_id),
                 db::field("amount", &SupplierPayment::amount), db::field("method", &SupplierPayment::method),
                 db::field("created_by_user_id", &SupplierPayment::created_by_user_id),
                 db::field("created_at", &SupplierPayment::created_at));

  static SupplierPayment from_row(const db::Row& row) { return db::from_row<SupplierPayment>(row); }
};

// 404 "fournisseur introuvable" when no row has the id.
Supplier load_supplier(db::Database& db, const std::string& id);
// 404 "achat introuvable" when no row has the id.
SupplierPurchase load_purchase(db::Database& db, const std::string& id);

}  // namespace zel::api::suppliers
