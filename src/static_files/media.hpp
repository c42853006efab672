#pragma once

#include <string_view>

namespace zel::api {
class Routes;
}

namespace zel::static_files {

// Whether a name can only address a file directly inside the media folder.
bool is_plain_media_name(std::string_view name);

// GET "/media/:filename": a stored media file, whole, typed by its extension.
void register_media_route(api::Routes& routes);

}  // namespace zel::static_files
