/*
 * Adds photo rows to a dish and removes them, announcing the dish as changed each time. An added
 * photo goes after the dish's last one, and its row is read back in the same write for the reply.
 * Both events carry the dish's id and not the photo's, so a listener learns which dish to reload
 * but not which photo moved.
 */
#include "api/guards.hpp"
#include "api/menu/common.hpp"
#include "api/menu/records.hpp"
#include "api/menu/routes.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "common/ids.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "events/announcer.hpp"

namespace zel::api {
namespace {

// With photos at 0 and 1 the next gets 2. Deleting the one at 0 leaves the other at 1, and the
// next still gets 2.
constexpr const char* kPhotoNextPosition =
    "SELECT COALESCE(MAX(sort_order), -1) + 1 FROM menu_item_photos WHERE menu_item_id = ?";
// thumbnail_path comes last, after sort_order, and the arguments in add_photo are bound in that
// same order.
constexpr const char* kInsertPhoto =
    "INSERT INTO menu_item_photos (id, menu_item_id, photo_path, sort_order, thumbnail_path) VALUES (?, ?, ?, ?, ?)";
constexpr const char* kPhotoById = "SELECT * FROM menu_item_photos WHERE id = ?";
constexpr const char* kDeletePhoto = "DELETE FROM menu_item_photos WHERE id = ?";

// The addresses are stored as sent; no file is opened here.
struct AddPhotoDto {
  std::string photo_path;
  // A photo may come without a thumbnail; the reply then shows null for it.
  std::optional<std::string> thumbnail_path;

  static constexpr auto record =
      http::record("AddPhotoDto", http::member("photo_path", &AddPhotoDto::photo_path).at_most(kMaxPathText),
                   http::member("thumbnail_path", &AddPhotoDto::thumbnail_path).at_most(kMaxPathText));
};

http::Response add_photo(const AppState& state, http::Request& request, AddPhotoDto dto, const auth::Claims&) {
  const std::string item_id(request.param("id"));
  const auto id = new_id();
  const auto photo = db::write(*state.pool, [&](db::Write& write) {
    const auto position = db::query_scalar<std::int64_t>(write.db(), kPhotoNextPosition, item_id);
    db::exec(write.db(), kInsertPhoto, id, item_id, dto.photo_path, position, dto.thumbnail_path);
    auto stored = db::query_one(write.db(), kPhotoById, MenuItemPhoto::from_row, id);
    events::Announcer(write, *state.events).publish(menu_updated({{"menu_item_id", item_id}}));
    return stored;
  });
  return record_reply(photo);
}

// The photo is named by its own id; the event names the path's dish. Its files stay until
// the media cleanup finds no row naming them.
http::Response delete_photo(const AppState& state, http::Request& request) {
  require_admin_or_gerant(state, request);
  const std::string photo_id(request.param("photo_id"));
  // The callback only says what to publish; the statement and its argument follow it, and photo_id
  // fills the one placeholder of kDeletePhoto.
  exec_write_announced(
      state,
      [&](events::Announcer& announce) {
        announce.publish(menu_updated({{"menu_item_id", std::string(request.param("id"))}}));
      },
      kDeletePhoto, photo_id);
  return ok_reply();
}

}  // namespace

void register_menu_photo_routes(Routes& routes) {
  routes.post("/api/menu/items/:id/photos", with_body<AddPhotoDto>(require_admin_or_gerant, add_photo));
  routes.del("/api/menu/items/:id/photos/:photo_id", delete_photo);
}

}  // namespace zel::api
