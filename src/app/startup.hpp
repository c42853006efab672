#pragma once

#include <filesystem>

#include "app/app_state.hpp"

namespace zel {

// Opens and migrates the database of the data folder and assembles the shared state.
// Throws with the failing step's message.
AppState build_app_state(const std::filesystem::path& data_dir);

}  // namespace zel
