/*
 * Finds a MIME type by lower-casing what follows the last dot of a name and scanning a fixed
 * table, with application/octet-stream when nothing matches.
 */
#include "static_files/content_type.hpp"

#include <array>
#include <string>
#include <utility>

namespace zel::static_files {

std::string_view content_type_for(std::string_view name) {
  // The count is written out, so a row added without raising it does not compile.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 21> kTypes{{
      {"html", "text/html; charset=utf-8"},
      {"js", "application/javascript; charset=utf-8"},
      {"mjs", "application/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json; charset=utf-8"},
      {"map", "application/json; charset=utf-8"},
      {"webmanifest", "application/json; charset=utf-8"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"svg", "image/svg+xml"},
      {"ico", "image/x-icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"mp4", "video/mp4"},
      {"webm", "video/webm"},
      {"mov", "video/quicktime"},
      {"", "application/octet-stream"},
  }};
  const auto dot = name.rfind('.');
  // A name with no dot is looked up whole: "png" gives image/png, "README" the fallback. Only the
  // last dot counts, so "app.min.js" is looked up as "js".
  std::string extension(dot == std::string_view::npos ? name : name.substr(dot + 1));
  for (auto& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto& [ext, type] : kTypes) {
    // The returned view points at a string literal, so it outlives the call.
    if (ext == extension) return type;
  }
  return "application/octet-stream";
}

}  // namespace zel::static_files
