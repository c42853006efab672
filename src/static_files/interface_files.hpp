#pragma once

#include <optional>
#include <string_view>

#include "http/message.hpp"

namespace zel::static_files {

// An embedded interface file by its relative path ("assets/x.js"); empty and "." segments
// after the first are skipped. Folders are not files.
std::optional<std::string_view> find_interface_file(std::string_view relative_path);

// The interface's own addresses ("/kitchen", assets) are only ever read: a write or an API
// address that matches no route is a caller's mistake, never a page.
bool is_interface_address(const http::Request& request);

// The embedded file named by the request path, else "index.html".
http::Response serve_interface_file(http::Request& request);

}  // namespace zel::static_files
