#pragma once
// The order engine's error. Handlers turn it into their reply with api::from_order_error;
// the route layer does so for one that escapes a handler.

#include <exception>
#include <optional>
#include <string>

#include "db/error.hpp"
#include "orders/status.hpp"

namespace zel::orders {

class OrderError : public std::exception {
 public:
  enum class Kind { NotFound, InvalidTransition, Invalid, Db };

  static OrderError not_found();
  static OrderError invalid_transition(OrderStatus from, OrderStatus to);
  static OrderError invalid(std::string message);
  static OrderError db(const db::DbError& error);

  Kind kind() const { return kind_; }
  // The two status texts of an invalid transition.
  const std::string& from() const { return from_; }
  const std::string& to() const { return to_; }
  // The refusal's message, or the database failure's text.
  const std::string& message() const { return message_; }
  // The database failure of a Db error.
  const std::optional<db::DbError>& db_error() const { return db_error_; }

  const char* what() const noexcept override { return message_.c_str(); }

 private:
  explicit OrderError(Kind kind) : kind_(kind) {}

  Kind kind_;
  std::string from_;
  std::string to_;
  std::string message_;
  std::optional<db::DbError> db_error_;
};

// Runs `fn`, with a database failure turned into OrderError::Db.
template <class Fn>
auto db_failures_as_order_errors(Fn&& fn) {
  try {
    return fn();
  } catch (const db::DbError& e) {
    throw OrderError::db(e);
  }
}

}  // namespace zel::orders
