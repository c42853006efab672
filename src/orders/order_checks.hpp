#pragma once
// The checks of the routines that change an existing order, and the way they run them: once
// before the write, where a refusal costs no place in the writers' queue, and again inside it,
// where nothing can change between the check and the writes (a kitchen acceptance, a second
// transfer to the same table, a second merge of one source).

#include <string>
#include <string_view>

#include "db/pool.hpp"
#include "db/write.hpp"
#include "orders/order.hpp"
#include "orders/order_error.hpp"

namespace zel::orders {

inline constexpr const char* kNoLongerEditable =
    "la commande ne peut plus etre modifiee (deja acceptee par la cuisine)";

// Throws OrderError::Invalid unless the order's lines may still change (draft or sent):
// the unknown status's message, or kNoLongerEditable.
void require_editable(const Order& order);

// Throws OrderError::Invalid unless the order is open: the unknown status's message, or
// `closed_message` for a paid or cancelled order.
void require_open(const Order& order, std::string_view closed_message);

// The order has a payment that is still valid. Throws db::DbError.
bool has_valid_payments(db::Database& db, const std::string& order_id);

// `check(db)` on a pooled connection, then in a write `check(w.db())` again and
// `change(w, what the second check returned)`, committed. A database failure is
// OrderError::Db. Call it holding no transaction.
template <class Check, class Change>
auto check_then_write(db::Pool& pool, const Check& check, const Change& change) {
  return db_failures_as_order_errors([&] {
    {
      auto connection = pool.acquire();
      check(connection.db());
    }
    return db::write(pool, [&](db::Write& w) { return change(w, check(w.db())); });
  });
}

}  // namespace zel::orders
