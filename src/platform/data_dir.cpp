/*
 * Picks the data folder from the first source that offers one, then gives it a single absolute
 * spelling. chosen holds the order of preference and resolve_data_dir the clean-up; neither
 * creates the folder.
 */
#include "platform/data_dir.hpp"

#include <cstdlib>
#include <stdexcept>

namespace zel::platform {
namespace {

namespace fs = std::filesystem;

// A variable set to the empty string counts as unset, so the next source is tried.
std::optional<fs::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return fs::path(value);
}

fs::path chosen(const std::optional<fs::path>& override_dir) {
  if (override_dir && !override_dir->empty()) return *override_dir;
  if (auto dir = env_path("ZEL_DAVUD_DATA_DIR")) return *dir;
  // XDG base folders must be absolute: a relative XDG_DATA_HOME is ignored.
  if (auto xdg = env_path("XDG_DATA_HOME"); xdg && xdg->is_absolute()) return *xdg / "zel-davud";
  if (auto home = env_path("HOME")) return *home / ".local" / "share" / "zel-davud";
  throw std::runtime_error("impossible de resoudre le dossier de donnees Zel Davud");
}

}  // namespace

fs::path resolve_data_dir(const std::optional<fs::path>& override_dir) {
  // Normalising works on the text alone and follows no symbolic link: "/a/b/../c" becomes "/a/c".
  auto full = fs::absolute(chosen(override_dir)).lexically_normal();
  if (!full.has_filename() && full != full.root_path()) full = full.parent_path();  // "data/" is "data"
  return full;
}

}  // namespace zel::platform
