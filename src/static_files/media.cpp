/*
 * Serves a media file in three steps: the name is screened as text, resolved on disk against the
 * folder, then opened and passed to the file reply.
 */
#include "static_files/media.hpp"

#include <filesystem>
#include <optional>
#include <string>

#include "http/file_reply.hpp"
#include "http/open_file.hpp"
#include "static_files/content_type.hpp"

namespace zel::static_files {
namespace fs = std::filesystem;

bool is_plain_media_name(std::string_view name) {
  // ".." is refused anywhere in the name, so "a..b.jpg" is refused as well.
  if (name.empty() || name == "." || name.find("..") != std::string_view::npos) return false;
  // The length 3 is given because a view built from the literal alone would stop at the NUL.
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::optional<fs::path> resolve_media_file(const fs::path& folder, std::string_view name) {
  std::error_code ec;
  const auto root = fs::canonical(folder, ec);
  if (ec) return std::nullopt;
  // Both sides must be canonical, or the parent comparison below would fail for a folder reached
  // through a link.
  const auto file = fs::canonical(folder / fs::path(std::string(name)), ec);
  if (ec || file.parent_path() != root || !fs::is_regular_file(file, ec)) return std::nullopt;
  return file;
}

http::Response serve_media(const fs::path& media_folder, http::Request& request) {
  const auto name = request.param("filename");
  if (!is_plain_media_name(name)) return http::Response::empty(400);
  const auto path = resolve_media_file(media_folder, name);
  auto file = path ? http::OpenFile::open(*path) : nullptr;
  if (!file) return http::Response::empty(404);
  return http::file_reply(request, std::string(content_type_for(name)), std::move(file));
}

}  // namespace zel::static_files
