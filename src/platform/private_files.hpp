#pragma once
// Files of the data folder that other local accounts must not read: the database holds the
// staff's password hashes.

#include <filesystem>
#include <string_view>

namespace zel::platform {

// Creates the folder and its missing parents, each new one for the owner only (0700). A
// folder that exists keeps its mode: it may have been shared on purpose. Throws
// std::filesystem::filesystem_error.
void create_private_folder(const std::filesystem::path& folder);

// Creates the file empty when it is missing, then restricts it to the owner (0600, or 0400 for a
// file the owner made read-only); so do the companions named like it followed by each suffix,
// when they exist. Throws
// std::filesystem::filesystem_error.
void make_owner_only(const std::filesystem::path& file, std::initializer_list<const char*> companion_suffixes = {});

// Writes the file whole for the owner alone (0600), replacing its content, and syncs it. Throws
// DiskFull when there is no room, std::filesystem::filesystem_error otherwise; what was written
// of it stays for the caller to remove.
void write_owner_only(const std::filesystem::path& file, std::string_view bytes);

}  // namespace zel::platform
