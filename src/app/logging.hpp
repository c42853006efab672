#pragma once

#include <filesystem>

namespace zel {

// Log records go to standard output and to a rotating file of 40,000 bytes in `folder`.
void init_logging(const std::filesystem::path& folder);

}  // namespace zel
