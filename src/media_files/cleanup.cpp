/*
 * Deletes the files of the media folder that no database row or stored setting names.
 * cleanup_unused_media first gathers the used names from the database, then lists the folder, and
 * removes an entry only if its name is not in that set and removable accepts its kind and age. The
 * set must be complete before the first deletion, so a database error while building it ends the
 * call with the folder untouched.
 */
#include <sys/stat.h>

#include <chrono>
#include <set>
#include <stdexcept>
#include <system_error>

#include "db/statement.hpp"
#include "media_files/media_folder.hpp"
#include "settings/lookup.hpp"

namespace zel::media_files {
namespace fs = std::filesystem;
namespace {

// A column that stores media paths must be listed here, or its files count as unused and are
// deleted. Each query names its column path for the shared reader; in the union the first SELECT
// gives the name for both.
constexpr const char* kReferences[] = {
    "SELECT photo_path AS path FROM menu_items WHERE photo_path IS NOT NULL",
    "SELECT video_path AS path FROM menu_items WHERE video_path IS NOT NULL",
    "SELECT thumbnail_path AS path FROM menu_items WHERE thumbnail_path IS NOT NULL",
    "SELECT photo_path AS path FROM menu_item_photos",
    "SELECT thumbnail_path AS path FROM menu_item_photos WHERE thumbnail_path IS NOT NULL",
    "SELECT file_path AS path FROM promo_media",
    "SELECT media_path AS path FROM display_contents WHERE media_path IS NOT NULL "
    "UNION ALL SELECT text_background_image FROM display_contents WHERE text_background_image IS NOT NULL",
};
constexpr const char* kStoredSettings = "SELECT value FROM app_settings WHERE key = 'app_settings'";

// A copy that the interface has not stored yet would look unused.
constexpr auto kRecent = std::chrono::hours(1);

void add_stored(std::set<std::string>& names, std::string_view stored) {
  if (const auto name = stored_name(stored)) names.emplace(*name);
}

// The pictures of the settings document as stored, not merged with the defaults.
void add_setting_images(std::set<std::string>& names, const std::string& value) {
  // With exceptions off, malformed text gives a discarded value and does not throw.
  const auto document = nlohmann::json::parse(value, nullptr, false);
  // A new image setting must be added here for its file to be kept.
  const std::pair<const char*, const char*> kImages[] = {
      {"restaurant", "logo"},
      {"digital_menu_theme", "logo"},
      {"digital_menu_theme", "logo_light"},
      {"digital_menu_theme", "logo_dark"},
      {"digital_menu_theme", "cover_image"},
      {"digital_menu_theme", "kiosk_welcome_image"},
  };
  for (const auto& [section, key] : kImages) {
    const auto& image = settings::setting_at(document, {section, key});
    if (image.is_string()) add_stored(names, image.get<std::string>());
  }
}

std::set<std::string> referenced_names(db::Pool& pool) {
  auto connection = pool.acquire();
  std::set<std::string> names;
  for (const char* sql : kReferences) {
    for (const auto& path : db::query_all(connection.db(), sql, db::column<std::string>("path")))
      add_stored(names, path);
  }
  const auto settings = db::query_optional(connection.db(), kStoredSettings, db::column<std::string>("value"));
  if (settings) add_setting_images(names, *settings);
  return names;
}

// A regular file or a link, not changed within the last hour; never a folder.
bool removable(const fs::path& entry) {
  // lstat describes a link itself, not its target, so a link is judged by its own age.
  struct stat info {};
  if (::lstat(entry.c_str(), &info) != 0 || !(S_ISREG(info.st_mode) || S_ISLNK(info.st_mode))) return false;
  const auto changed = std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec);
  // A file changed 59 minutes ago stays and one changed 60 minutes ago may go. A time in the
  // future gives a negative age, so that file stays too.
  return std::chrono::system_clock::now() - changed >= kRecent;
}

}  // namespace

std::uint32_t cleanup_unused_media(db::Pool& pool, const fs::path& data_dir) {
  const auto folder = data_dir / kMediaFolder;
  std::error_code ec;
  // A missing folder, or one whose status cannot be read, ends the call before the database is
  // asked.
  if (!fs::exists(fs::symlink_status(folder, ec))) return 0;
  // A file stored after this reading is missing from the set though in use; the one-hour age limit
  // keeps it.
  const auto used = referenced_names(pool);

  std::vector<fs::path> entries;
  // The paths are collected first, as deleting during the iteration leaves open what the iterator
  // still shows. A failed increment also ends the loop, hence the check of ec after it.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  if (ec) throw std::runtime_error(ec.message());
  std::uint32_t deleted = 0;
  for (const auto& entry : entries) {
    // Only file names are compared, and the set is asked first so that used files need no lstat.
    if (used.count(entry.filename().string()) > 0 || !removable(entry)) continue;
    // A failed removal is not counted and does not stop the loop; the file stays for a later call.
    if (fs::remove(entry, ec)) ++deleted;
  }
  return deleted;
}

}  // namespace zel::media_files
