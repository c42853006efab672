#pragma once

#include <filesystem>

namespace zel::backup {

// Whether the file is a sound database of this system that the start-up will accept: the
// SQLite header, a clean PRAGMA quick_check, and migration records that all name migrations
// this program carries, applied in full and unchanged. Opened read-only; never fails.
bool is_restorable_database(const std::filesystem::path& file);

}  // namespace zel::backup
