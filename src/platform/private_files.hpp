#pragma once
// Files of the data folder that other local accounts must not read: the database holds the
// staff's password hashes.

#include <filesystem>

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

}  // namespace zel::platform
