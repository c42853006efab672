/*
 * Brings pictures and videos into the media folder under fresh names and returns the paths to
 * store. The extension picks the route: a picture is decoded and saved again as a fitted JPEG, a
 * video is copied unchanged once its size is accepted. Failures surface as exceptions with a
 * message, and the caller must store the returned path itself, since nothing here touches the
 * database.
 */
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

#include "common/ids.hpp"
#include "media_files/media_folder.hpp"
#include "media_files/picture.hpp"

namespace zel::media_files {
namespace fs = std::filesystem;
namespace {

bool is_video_extension(std::string_view extension) {
  return extension == "mp4" || extension == "mov" || extension == "webm";
}

fs::path media_folder(const fs::path& data_dir) {
  const auto folder = data_dir / kMediaFolder;
  std::error_code ec;
  // An existing folder is no error here, so each copy can call this without checking first.
  fs::create_directories(folder, ec);
  if (ec) throw std::runtime_error(ec.message());
  return folder;
}

// Whatever standard exception the decoder throws leaves as a runtime_error with one common prefix.
Picture decode_or_fail(const fs::path& source, std::string_view extension) {
  try {
    return decode_picture(source, extension);
  } catch (const std::exception& e) {
    throw std::runtime_error(fmt::format("image invalide: {}", e.what()));
  }
}

std::string copy_video(const fs::path& folder, const fs::path& source, const std::string& extension) {
  std::error_code ec;
  const auto size = fs::file_size(source, ec);
  if (ec) throw std::runtime_error(ec.message());
  constexpr std::uint64_t kMebibyte = 1024 * 1024;
  // A file of exactly the limit is accepted. The sizes in the message are rounded down to whole
  // mebibytes: 10,485,759 bytes, one short of ten, reads as 9.
  if (size > kMaxVideoBytes) {
    throw std::runtime_error(
        fmt::format("video trop volumineuse ({} Mo, max {} Mo)", size / kMebibyte, kMaxVideoBytes / kMebibyte));
  }
  const auto name = fmt::format("{}.{}", new_id(), extension);
  // Without an overwrite option, copy_file reports an error if the target name already exists.
  fs::copy_file(source, folder / name, ec);
  if (ec) throw std::runtime_error(ec.message());
  return stored_path(name);
}

}  // namespace

nlohmann::json CopiedPhoto::to_json() const { return {{"path", path}, {"thumbnail_path", thumbnail_path}}; }

CopiedPhoto copy_menu_photo(const fs::path& data_dir, const fs::path& source) {
  const auto extension = extension_of(source);
  if (!is_picture_extension(extension)) throw std::runtime_error("format d'image non supporte");
  const auto folder = media_folder(data_dir);
  // Decoded once, before anything is written, so an invalid picture leaves no file behind; both
  // sizes are made from this one result.
  const auto picture = decode_or_fail(source, extension);
  const auto id = new_id();
  const auto photo = id + ".jpg";
  // Both names share one id: "abc" would give "abc.jpg" and "abc_thumb.jpg".
  const auto thumbnail = id + "_thumb.jpg";
  save_fitted_jpeg(picture, folder / photo, kPhotoBound, kPhotoQuality);
  save_fitted_jpeg(picture, folder / thumbnail, kThumbnailBound, kThumbnailQuality);
  return {stored_path(photo), stored_path(thumbnail)};
}

std::string copy_media_file(const fs::path& data_dir, const fs::path& source) {
  const auto extension = extension_of(source);
  const auto folder = media_folder(data_dir);
  if (is_picture_extension(extension)) {
    const auto picture = decode_or_fail(source, extension);
    // The name ends in .jpg whatever the source's extension, since the picture is encoded anew. No
    // thumbnail is made on this route.
    const auto photo = new_id() + ".jpg";
    save_fitted_jpeg(picture, folder / photo, kPhotoBound, kPhotoQuality);
    return stored_path(photo);
  }
  if (is_video_extension(extension)) return copy_video(folder, source, extension);
  throw std::runtime_error("format de fichier non supporte");
}

}  // namespace zel::media_files
