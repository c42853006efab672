/*
 * Converts between bare file names and prefixed stored paths, and reduces a file's extension to
 * the lower-case form that the decoder choice compares against.
 */
#include "media_files/media_folder.hpp"

#include <cctype>

namespace zel::media_files {
namespace {

constexpr std::string_view kStoredPrefix = "/media/";

}  // namespace

std::optional<std::string_view> stored_name(std::string_view stored_path) {
  // "/media/a.jpg" gives "a.jpg"; "/media/" alone gives an empty name, not nullopt.
  if (!stored_path.starts_with(kStoredPrefix)) return std::nullopt;
  return stored_path.substr(kStoredPrefix.size());
}

std::string stored_path(std::string_view file_name) { return std::string(kStoredPrefix) + std::string(file_name); }

std::string extension_of(const std::filesystem::path& file) {
  auto extension = file.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  // The unsigned char cast keeps non-ASCII bytes from reaching tolower as negative values, which
  // is undefined behaviour.
  for (auto& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

}  // namespace zel::media_files
