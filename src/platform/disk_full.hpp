#pragma once

#include <filesystem>
#include <stdexcept>

namespace zel::platform {

// Whether a failed write's errno says there is no room for it: the disk or the account's quota
// is full, or the file reached the size limit set on the process (the room it may use).
bool is_disk_full(int error_number);

// "espace disque insuffisant : {path}"
class DiskFull : public std::runtime_error {
 public:
  explicit DiskFull(const std::filesystem::path& path);
};

}  // namespace zel::platform
