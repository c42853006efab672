#pragma once
// The restore marker "restore_pending.flag" in the data folder: the file to restore, and how far
// the start-up went in applying it, so that a start killed half-way goes on from where it was.

#include <filesystem>
#include <optional>
#include <string_view>

namespace zel::backup {

inline constexpr const char* kRestoreMarker = "restore_pending.flag";
// How a marker's draft begins, written beside it and renamed over it once whole.
inline constexpr std::string_view kRestoreMarkerDraft = ".restore_pending.";

enum class RestoreStep {
  Staged,        // the live database and its kept copy are untouched
  SettingAside,  // the copy stands complete beside the live database, which is unusable and
                 // goes to `aside` with its "-wal" and "-shm"; earlier kept copies stay
  Copied,        // the copy stands complete beside the database and the previous kept copy is gone
                 // unless the live database was set aside; from here on the live database may
                 // already be the kept copy
};

struct RestoreMarker {
  std::filesystem::path source;
  RestoreStep step = RestoreStep::Staged;
  std::filesystem::path aside;  // SettingAside only
};

// None without a marker. The path is trimmed of white space at both ends. Throws
// std::runtime_error with the file system's text, or when the marker is not UTF-8 text.
std::optional<RestoreMarker> read_restore_marker(const std::filesystem::path& data_dir);

// Replaces the marker whole or not at all: a new file, synced, renamed over it. A staged marker
// holds the path alone. Throws std::runtime_error "{file}: {the system's text}".
void write_restore_marker(const std::filesystem::path& data_dir, const RestoreMarker& marker);

// Throws std::runtime_error with the file system's text.
void remove_restore_marker(const std::filesystem::path& data_dir);

}  // namespace zel::backup
