#pragma once

#include <filesystem>

namespace zel::platform {

// Flushes the file's content to the disk, so that a rename after it never puts a half-written
// file in place of a whole one. Throws std::system_error with the system's text.
void sync_file(const std::filesystem::path& file);

}  // namespace zel::platform
