/*
 * Adds and removes the options of a dish. Creation bounds the price difference, then finds the
 * next place, inserts and reads the row back inside one write, so that the reply shows what was
 * stored. Deletion is a single statement, handed to db::write_statement.
 */
#include "api/guards.hpp"
#include "api/menu/records.hpp"
#include "api/menu/routes.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "common/bounds.hpp"
#include "common/ids.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"

namespace zel::api {
namespace {

// Places are counted per dish from 0: a dish without options yields NULL, taken as -1, plus 1.
constexpr const char* kOptionNextPosition =
    "SELECT COALESCE(MAX(sort_order), -1) + 1 FROM menu_item_options WHERE menu_item_id = ?";
// Values bind by position, so the arguments of db::exec in create_option must follow this column
// list.
constexpr const char* kInsertOption =
    "INSERT INTO menu_item_options (id, menu_item_id, name, option_type, price_delta, sort_order) "
    "VALUES (?, ?, ?, ?, ?, ?)";
constexpr const char* kOptionById = "SELECT * FROM menu_item_options WHERE id = ?";
constexpr const char* kDeleteOption = "DELETE FROM menu_item_options WHERE id = ?";

struct CreateOptionDto {
  std::string name;
  std::string option_type;
  // Stays 0 when the body leaves it out; name and option_type are given no such default.
  double price_delta = 0;

  static constexpr auto record =
      http::record("CreateOptionDto", http::member("name", &CreateOptionDto::name).at_most(kMaxOptionText),
                   http::member("option_type", &CreateOptionDto::option_type).at_most(kMaxShortText),
                   http::member("price_delta", &CreateOptionDto::price_delta).or_default());
};

// Neither the dish nor the option type is checked here: the foreign key and the table's CHECK
// refuse them, and the refusal undoes the whole creation.
http::Response create_option(const AppState& state, http::Request& request, CreateOptionDto dto, const auth::Claims&) {
  bounds::checked_amount(dto.price_delta);
  const std::string item_id(request.param("id"));
  const auto id = new_id();
  const auto option = db::write(*state.pool, [&](db::Database& db) {
    const auto position = db::query_scalar<std::int64_t>(db, kOptionNextPosition, item_id);
    db::exec(db, kInsertOption, id, item_id, dto.name, dto.option_type, dto.price_delta, position);
    return db::query_one(db, kOptionById, MenuItemOption::from_row, id);
  });
  return record_reply(option);
}

// The option is named by its own id; the dish of the path takes no part.
http::Response delete_option(const AppState& state, http::Request& request) {
  require_admin_or_gerant(state, request);
  const std::string id(request.param("option_id"));
  // SQL takes a DELETE that matches no row as a success, and the result is not looked at here.
  db::write_statement(*state.pool, kDeleteOption, id);
  return ok_reply();
}

}  // namespace

void register_menu_option_routes(Routes& routes) {
  routes.post("/api/menu/items/:id/options", with_body<CreateOptionDto>(require_admin_or_gerant, create_option));
  routes.del("/api/menu/items/:id/options/:option_id", delete_option);
}

}  // namespace zel::api
