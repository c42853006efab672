/*
 * Stores and reads customer cards and the orders linked to their phone. Both writing paths are a
 * single INSERT that turns into an UPDATE when the phone is already stored; they differ in what an
 * absent field does: one overwrites, the other keeps. Readers decode whole rows through from_row,
 * by id, by phone, by search or by latest update.
 */
#include "delivery/customers.hpp"

#include "common/ids.hpp"

namespace zel::delivery {
namespace {

// The conflict clause needs a unique phone. The id, notes, flag and created_at are missing from
// its SET list, which is what preserves them on a stored card.
constexpr const char* kSaveCard =
    "INSERT INTO delivery_customers (id, name, phone, address, district, landmark, notes, flagged, created_at, "
    "updated_at) VALUES (?, ?, ?, ?, ?, ?, NULL, 0, ?, ?)\n"
    "ON CONFLICT(phone) DO UPDATE SET name = excluded.name, address = excluded.address, "
    "district = excluded.district, landmark = excluded.landmark, updated_at = excluded.updated_at";
// In the SET list, excluded.name is the incoming value and plain name the stored one. With only a
// district given, COALESCE keeps the stored name, address, landmark and notes. An empty string is
// not NULL, so it does overwrite.
constexpr const char* kUpsert =
    "INSERT INTO delivery_customers (id, name, phone, address, district, landmark, notes, flagged, created_at, "
    "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?, ?)\n"
    "ON CONFLICT(phone) DO UPDATE SET name = COALESCE(excluded.name, name), "
    "address = COALESCE(excluded.address, address), district = COALESCE(excluded.district, district), "
    "landmark = COALESCE(excluded.landmark, landmark), notes = COALESCE(excluded.notes, notes), "
    "updated_at = excluded.updated_at";
constexpr const char* kByPhone = "SELECT * FROM delivery_customers WHERE phone = ?";
constexpr const char* kCustomerById = "SELECT * FROM delivery_customers WHERE id = ?";
constexpr const char* kNewest = "SELECT * FROM delivery_customers ORDER BY updated_at DESC LIMIT ?";
// ?1 is bound once and used twice. An empty search gives the pattern '%%', which matches any
// phone; a card with a NULL name can match by phone only.
constexpr const char* kSearch =
    "SELECT * FROM delivery_customers WHERE phone LIKE '%' || ?1 || '%' OR name LIKE '%' || ?1 || '%' "
    "ORDER BY updated_at DESC LIMIT ?2";
constexpr const char* kTouchCustomer = "UPDATE delivery_customers SET updated_at = ? WHERE id = ?";
// The link is the phone written on the ticket, compared exactly, so a ticket holding another
// spelling of the number is not listed.
constexpr const char* kOrders =
    "SELECT o.id AS order_id, o.order_number, o.total, o.order_type, o.status, o.created_at FROM orders o "
    "JOIN delivery_orders d ON d.order_id = o.id WHERE d.customer_phone = ? ORDER BY o.created_at DESC LIMIT ?";

}  // namespace

void save_customer_card(db::Database& db, const CustomerCard& card, const std::string& now) {
  db::exec(db, kSaveCard, new_id(), card.name, card.phone, card.address, card.district, card.landmark, now, now);
}

Customer upsert_customer(db::Database& db, const CustomerFields& fields, const std::string& now) {
  db::exec(db, kUpsert, new_id(), fields.name, fields.phone, fields.address, fields.district, fields.landmark,
           fields.notes, now, now);
  // On a conflict the new id is discarded, so the card is read back by phone to return the stored
  // id, notes and creation time.
  return db::query_one(db, kByPhone, Customer::from_row, fields.phone);
}

std::optional<Customer> find_customer(db::Database& db, const std::string& id) {
  return db::query_optional(db, kCustomerById, Customer::from_row, id);
}

std::vector<Customer> list_customers(db::Database& db, std::int64_t limit) {
  // SQLite takes a negative LIMIT as no limit at all.
  return db::query_all(db, kNewest, Customer::from_row, limit);
}

std::vector<Customer> search_customers(db::Database& db, const std::string& q, std::int64_t limit) {
  return db::query_all(db, kSearch, Customer::from_row, q, limit);
}

void touch_customer(db::Database& db, const std::string& id, const std::string& now) {
  db::exec(db, kTouchCustomer, now, id);
}

std::vector<CustomerOrder> customer_orders(db::Database& db, const std::string& phone, std::int64_t limit) {
  return db::query_all(db, kOrders, CustomerOrder::from_row, phone, limit);
}

}  // namespace zel::delivery
