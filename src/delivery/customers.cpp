#include "delivery/customers.hpp"

#include "common/ids.hpp"
#include "db/statement.hpp"

namespace zel::delivery {
namespace {

constexpr const char* kUpsert =
    "INSERT INTO delivery_customers (id, name, phone, address, district, landmark, notes, flagged, created_at, "
    "updated_at) VALUES (?, ?, ?, ?, ?, ?, NULL, 0, ?, ?)\n"
    "ON CONFLICT(phone) DO UPDATE SET name = excluded.name, address = excluded.address, "
    "district = excluded.district, landmark = excluded.landmark, updated_at = excluded.updated_at";

}  // namespace

void save_customer_card(db::Transaction& tx, const CustomerCard& card, const std::string& now) {
  db::exec(tx.db(), kUpsert, new_id(), card.name, card.phone, card.address, card.district, card.landmark, now, now);
}

}  // namespace zel::delivery
