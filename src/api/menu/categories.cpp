/*
 * Creates menu categories for admins and managers. One write transaction reads the next free
 * position, inserts the category there and reads the row back for the reply, so creations at the
 * same time do not take the same position.
 */
#include "api/guards.hpp"
#include "api/menu/records.hpp"
#include "api/menu/routes.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "common/ids.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "menu/category.hpp"

namespace zel::api {
namespace {

// One past the highest position, or 0 when there is no category yet; a gap left lower in the order
// is not reused.
constexpr const char* kCategoryNextPosition = "SELECT COALESCE(MAX(sort_order), -1) + 1 FROM menu_categories";
constexpr const char* kCategoryById = "SELECT * FROM menu_categories WHERE id = ?";

struct CreateCategoryDto {
  std::string name;

  static constexpr auto record =
      http::record("CreateCategoryDto", http::member("name", &CreateCategoryDto::name).at_most(kMaxShortText));
};

// The name is stored as sent: the screens trim it and never send a blank one.
http::Response create_category(const AppState& state, http::Request&, CreateCategoryDto dto, const auth::Claims&) {
  const auto id = new_id();
  const auto category = db::write(*state.pool, [&](db::Database& db) {
    const auto position = db::query_scalar<std::int64_t>(db, kCategoryNextPosition);
    menu::insert_category(db, id, dto.name, position);
    return db::query_one(db, kCategoryById, MenuCategory::from_row, id);
  });
  return record_reply(category);
}

}  // namespace

void register_menu_category_routes(Routes& routes) {
  routes.post("/api/menu/categories", with_body<CreateCategoryDto>(require_admin_or_gerant, create_category));
}

}  // namespace zel::api
