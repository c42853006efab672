#pragma once
// The delivery board as its route answers it, for whoever must build the same reply.

#include <string>

#include "db/database.hpp"

namespace zel::api {

// Every delivery whose order is neither paid nor cancelled, oldest order first, as the JSON
// array of board rows. Throws db::DbError.
std::string delivery_board_json(db::Database& db);

}  // namespace zel::api
