#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "announcements/announcement.hpp"

namespace zel::announcements {

// The current announcement of the placement, asked of the hosted service on every call; none
// when there is none or the service cannot be reached in time. Never fails.
std::optional<Announcement> fetch_active_announcement(const std::filesystem::path& data_dir,
                                                      const std::string& placement);

}  // namespace zel::announcements
