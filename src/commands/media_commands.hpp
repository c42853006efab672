#pragma once
// The desktop commands that bring pictures and videos into the media folder and tidy it.

#include <nlohmann/json.hpp>

#include "commands/dispatch.hpp"

namespace zel::commands {

nlohmann::json copy_menu_photo(const CommandInput& input);
nlohmann::json copy_media_file(const CommandInput& input);
nlohmann::json backfill_thumbnails(const CommandInput& input);
nlohmann::json cleanup_unused_media(const CommandInput& input);

}  // namespace zel::commands
