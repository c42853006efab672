#include "platform/data_dir.hpp"

#include <cstdlib>
#include <stdexcept>

namespace zel::platform {
namespace {

std::optional<std::filesystem::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

}  // namespace

std::filesystem::path resolve_data_dir(const std::optional<std::filesystem::path>& override_dir) {
  if (override_dir && !override_dir->empty()) return *override_dir;
  if (auto dir = env_path("ZEL_DAVUD_DATA_DIR")) return *dir;
  if (auto xdg = env_path("XDG_DATA_HOME")) return *xdg / "zel-davud";
  if (auto home = env_path("HOME")) return *home / ".local" / "share" / "zel-davud";
  throw std::runtime_error("impossible de resoudre le dossier de donnees Zel Davud");
}

}  // namespace zel::platform
