#pragma once
// The engine's bounded retries of a transient database failure (DbError::is_transient), four
// tries in all. Each is tried again at once: the engine's busy timeout has waited already, and a
// sleep would hold every write queued behind this one.

#include "db/error.hpp"
#include "orders/order_error.hpp"

namespace zel::orders {

inline constexpr int kTries = 4;

// Whether the n-th try's failure is worth another try.
inline bool try_again(const db::DbError& e, int n) { return e.is_transient() && n < kTries; }

inline bool try_again(const OrderError& e, int n) {
  return e.kind() == OrderError::Kind::Db && try_again(*e.db_error(), n);
}

}  // namespace zel::orders
