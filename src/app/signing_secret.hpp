#pragma once

#include <filesystem>
#include <string>

namespace zel {

// ZEL_DAVUD_JWT_SECRET when set to non-empty UTF-8 text; else the installation's own random secret,
// created once in the data folder with mode 0600.
std::string signing_secret(const std::filesystem::path& data_dir);

}  // namespace zel
