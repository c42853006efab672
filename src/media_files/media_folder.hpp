#pragma once
// The media folder of the data folder: pictures and videos that rows and settings name by
// their stored path, "/media/" followed by the file name.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "db/pool.hpp"

namespace zel::media_files {

inline constexpr const char* kMediaFolder = "media";
inline constexpr std::uint32_t kPhotoBound = 1280;
inline constexpr std::uint8_t kPhotoQuality = 82;
inline constexpr std::uint32_t kThumbnailBound = 480;
inline constexpr std::uint8_t kThumbnailQuality = 78;
inline constexpr std::uint64_t kMaxVideoBytes = 60 * 1024 * 1024;

// The file name a stored path names, when it begins with "/media/".
std::optional<std::string_view> stored_name(std::string_view stored_path);
std::string stored_path(std::string_view file_name);

// The file's extension, lower-cased, without its dot; empty when it has none.
std::string extension_of(const std::filesystem::path& file);

struct CopiedPhoto {
  std::string path;
  std::string thumbnail_path;

  nlohmann::json to_json() const;
};

// A dish photo and its thumbnail, both fitted from one decoding of the source. Throws
// std::runtime_error with the text the interface shows.
CopiedPhoto copy_menu_photo(const std::filesystem::path& data_dir, const std::filesystem::path& source);

// A picture re-encoded as a photo, or a video copied as it is; its stored path. Throws
// std::runtime_error with the text the interface shows.
std::string copy_media_file(const std::filesystem::path& data_dir, const std::filesystem::path& source);

// Makes the missing thumbnails of dish photos and gallery photos; how many were made. Only
// photos that are files of the media folder are read; the others are skipped, uncounted.
// Throws db::DbError when a list cannot be read.
std::uint32_t backfill_thumbnails(db::Pool& pool, const std::filesystem::path& data_dir);

// Deletes the files and links of the media folder that no row or setting names, except those
// changed within the last hour (a copy whose path is not stored yet); how many were deleted.
// Folders are never touched. Throws db::DbError, or std::runtime_error when the folder cannot
// be listed; nothing is deleted then.
std::uint32_t cleanup_unused_media(db::Pool& pool, const std::filesystem::path& data_dir);

}  // namespace zel::media_files
