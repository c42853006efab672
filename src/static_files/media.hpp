#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "http/message.hpp"

namespace zel::static_files {

// Whether a name can only address a file directly inside the media folder.
bool is_plain_media_name(std::string_view name);

// The regular file of that name, links resolved, when it lies directly in the folder.
std::optional<std::filesystem::path> resolve_media_file(const std::filesystem::path& folder, std::string_view name);

// The media file that the request's "filename" parameter names, typed by its extension, whole
// or the byte range asked, streamed from disk: 400 for a name that could leave the folder, 404
// for a missing file or one whose links lead out.
http::Response serve_media(const std::filesystem::path& media_folder, http::Request& request);

}  // namespace zel::static_files
