#pragma once

#include <filesystem>
#include <string>

namespace zel::platform {

// The identifier of this installation towards the maker's hosted service: a random UUID made
// the first time it is needed and kept in the data folder (mode 0600), outside the database,
// so that restoring a backup does not change it. Concurrent first calls, in this process or
// another, all get the same value. Throws std::runtime_error with a description.
std::string get_machine_id(const std::filesystem::path& data_dir);

}  // namespace zel::platform
