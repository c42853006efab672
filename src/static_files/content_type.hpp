#pragma once

#include <string_view>

namespace zel::static_files {

// The content type of a file, by the extension after its last "." (ASCII case ignored).
std::string_view content_type_for(std::string_view name);

}  // namespace zel::static_files
