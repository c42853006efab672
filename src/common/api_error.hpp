#pragma once
// The error every layer throws when a request is refused; the route layer turns it into the JSON
// reply in one place. Standard headers only, so that any layer can throw it.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zel {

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
  // "{} introuvable" with the thing's French name.
  static ApiError not_found(std::string_view thing) { return {404, std::string(thing) + " introuvable"}; }
  // A write the database could not take for want of room, whichever route asked for it.
  static ApiError disk_full() { return {503, "espace disque insuffisant, aucune modification n'est possible"}; }
  // A write whose sync to the disk failed: it may be stored or not, and no write is taken until
  // a restart.
  static ApiError disk_write_failed() { return {503, "erreur d'ecriture sur le disque : redemarrez le serveur"}; }

  const char* what() const noexcept override { return message.c_str(); }
};

}  // namespace zel

namespace zel::api {
using zel::ApiError;
}  // namespace zel::api
