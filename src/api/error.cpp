/*
 * Maps database and order errors to HTTP errors that carry a message for the client.
 */
#include "api/error.hpp"

#include <fmt/format.h>

#include "db/error.hpp"
#include "orders/order_error.hpp"

namespace zel::api {

ApiError ApiError::from_db_error(const db::DbError& e) { return {500, e.what()}; }

ApiError ApiError::from_order_error(const orders::OrderError& e) {
  using Kind = orders::OrderError::Kind;
  switch (e.kind()) {
    case Kind::NotFound:
      return not_found("commande");
    case Kind::InvalidTransition:
    case Kind::Invalid:
      return bad_request(e.message());
    case Kind::Db:
      break;
  }
  // Reached for Kind::Db, whose db_error is dereferenced; a new kind without a case would also
  // land here.
  return from_db_error(*e.db_error());
}

ApiError ApiError::not_found(std::string_view thing) { return {404, fmt::format("{} introuvable", thing)}; }

}  // namespace zel::api
