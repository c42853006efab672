#pragma once

#include <filesystem>
#include <optional>

namespace zel::platform {

// The data folder as a full path: the given override, else ZEL_DAVUD_DATA_DIR, else
// $XDG_DATA_HOME/zel-davud when that is a full path, else ~/.local/share/zel-davud. A relative
// choice is taken from the current folder now, so that the paths kept and written later (the
// restore marker's text) still name the same files. Throws when none can be resolved.
std::filesystem::path resolve_data_dir(const std::optional<std::filesystem::path>& override_dir);

}  // namespace zel::platform
