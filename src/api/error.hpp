#pragma once
// The API's error reply. Engines throw it; the route layer turns it into the JSON reply in one
// place. Only standard headers here, so that engines can include it without the HTTP layer.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zel::db {
class DbError;
}

namespace zel::orders {
class OrderError;
}

namespace zel::api {

struct ApiError : std::exception {
  std::string message;
  std::optional<std::string> code;
  std::uint16_t status;

  ApiError(std::uint16_t http_status, std::string text) : message(std::move(text)), status(http_status) {}

  static ApiError bad_request(std::string message) { return {400, std::move(message)}; }
  static ApiError unauthorized(std::uint16_t status = 401) { return {status, "non autorise"}; }
  static ApiError forbidden() { return {403, "action non autorisee pour ce role"}; }
  static ApiError with_code(std::uint16_t status, std::string code, std::string message) {
    ApiError e(status, std::move(message));
    e.code = std::move(code);
    return e;
  }
  static ApiError from_db_error(const db::DbError& e);
  // 404 for an unknown order, 400 for a refused move or request, 500 for a database failure.
  static ApiError from_order_error(const orders::OrderError& e);
  // "{} introuvable" with the thing's French name.
  static ApiError not_found(std::string_view thing);

  const char* what() const noexcept override { return message.c_str(); }
};

}  // namespace zel::api
