#include "common/ids.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"
#include "db/write.hpp"
#include "media_files/media_folder.hpp"
#include "media_files/picture.hpp"
#include "menu/item_update.hpp"
#include "static_files/media.hpp"

namespace zel::media_files {
namespace fs = std::filesystem;
namespace {

struct PhotoRow {
  std::string id;
  std::string photo_path;
};

void set_photo_thumbnail(db::Database& db, const std::string& id, const std::string& thumbnail_path) {
  db::exec(db, "UPDATE menu_item_photos SET thumbnail_path = ? WHERE id = ?", thumbnail_path, id);
}

struct Gallery {
  const char* select;
  void (*store)(db::Database& db, const std::string& id, const std::string& thumbnail_path);
};

constexpr Gallery kGalleries[] = {
    {"SELECT id, photo_path FROM menu_items WHERE photo_path IS NOT NULL AND thumbnail_path IS NULL",
     menu::set_item_thumbnail},
    {"SELECT id, photo_path FROM menu_item_photos WHERE thumbnail_path IS NULL", set_photo_thumbnail},
};

// The photo's file, when the stored path names one of the media folder's own; as the media
// route does, so that "/media/../x" never reads a file elsewhere.
std::optional<fs::path> photo_file(const fs::path& folder, const std::string& stored) {
  const auto name = stored_name(stored);
  if (!name || !static_files::is_plain_media_name(*name)) return std::nullopt;
  return static_files::resolve_media_file(folder, *name);
}

// The thumbnail's stored path, or none when the photo cannot be read or the file written.
std::optional<std::string> make_thumbnail(const fs::path& folder, const std::string& stored) {
  const auto file = photo_file(folder, stored);
  if (!file) return std::nullopt;
  try {
    const auto picture = decode_picture(*file, extension_of(*file));
    const auto name = new_id() + "_thumb.jpg";
    save_fitted_jpeg(picture, folder / name, kThumbnailBound, kThumbnailQuality);
    return stored_path(name);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::uint32_t backfill_thumbnails(db::Pool& pool, const fs::path& data_dir) {
  const auto folder = data_dir / kMediaFolder;
  std::uint32_t made = 0;
  for (const auto& gallery : kGalleries) {
    std::vector<PhotoRow> rows;
    {
      auto connection = pool.acquire();
      rows = db::query_all(connection.db(), gallery.select, [](const db::Row& row) {
        return PhotoRow{row.get<std::string>("id"), row.get<std::string>("photo_path")};
      });
    }
    for (const auto& row : rows) {
      const auto thumbnail = make_thumbnail(folder, row.photo_path);
      if (!thumbnail) continue;
      // Each its own short write: the picture work holds no lock.
      try {
        db::write(pool, [&](db::Database& db) { gallery.store(db, row.id, *thumbnail); });
      } catch (const db::DbError&) {
        // The thumbnail is made; a row that could not take it is made again next time.
      }
      ++made;
    }
  }
  return made;
}

}  // namespace zel::media_files
