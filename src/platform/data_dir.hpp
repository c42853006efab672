#pragma once

#include <filesystem>
#include <optional>

namespace zel::platform {

// The data folder: the given override, else ZEL_DAVUD_DATA_DIR, else
// $XDG_DATA_HOME/zel-davud (~/.local/share/zel-davud). Throws when none can be resolved.
std::filesystem::path resolve_data_dir(const std::optional<std::filesystem::path>& override_dir);

}  // namespace zel::platform
