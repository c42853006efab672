#include "api/error.hpp"

#include <fmt/format.h>

#include "db/error.hpp"

namespace zel::api {

ApiError ApiError::from_db_error(const db::DbError& e) { return {500, e.what()}; }

ApiError ApiError::not_found(std::string_view thing) { return {404, fmt::format("{} introuvable", thing)}; }

}  // namespace zel::api
