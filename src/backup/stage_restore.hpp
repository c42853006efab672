#pragma once
// The staging half of a restore: the marker beside the database names the file that the
// next start-up puts in its place (see pending_restore.hpp).

#include <filesystem>

namespace zel::backup {

inline constexpr const char* kNotADatabase = "le fichier selectionne n'est pas une base Mirvo valide";

// Writes the marker naming `file`, replacing an earlier one; the open database is not touched.
// Throws std::runtime_error: the file system's description when the file cannot be read,
// kNotADatabase when it is not a database the start-up accepts (is_restorable_database),
// the file system's description when the marker cannot be written. The marker is replaced
// whole or not at all.
void stage_restore(const std::filesystem::path& data_dir, const std::filesystem::path& file);

}  // namespace zel::backup
