/*
 * Each factory fixes the kind and fills just the members that go with it, the message among them.
 */
#include "orders/order_error.hpp"

namespace zel::orders {

OrderError OrderError::not_found() {
  OrderError e(Kind::NotFound);
  e.message_ = "commande introuvable";
  return e;
}

OrderError OrderError::invalid_transition(OrderStatus from, OrderStatus to) {
  OrderError e(Kind::InvalidTransition);
  e.from_ = status_text(from);
  e.to_ = status_text(to);
  e.message_ = "transition invalide: " + e.from_ + " -> " + e.to_;
  return e;
}

OrderError OrderError::invalid(std::string message) {
  OrderError e(Kind::Invalid);
  e.message_ = std::move(message);
  return e;
}

OrderError OrderError::db(const db::DbError& error) {
  OrderError e(Kind::Db);
  e.message_ = error.what();
  // try_again dereferences db_error() for the Db kind without testing it, so it must be set here.
  e.db_error_ = error;
  return e;
}

}  // namespace zel::orders
