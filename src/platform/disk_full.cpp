/*
 * Sorts errno values into lack of room or any other failure, and words the exception for the
 * former.
 */
#include "platform/disk_full.hpp"

#include <cerrno>

namespace zel::platform {

bool is_disk_full(int error_number) {
  return error_number == ENOSPC || error_number == EDQUOT || error_number == EFBIG;
}

DiskFull::DiskFull(const std::filesystem::path& path)
    : std::runtime_error("espace disque insuffisant : " + path.string()) {}

}  // namespace zel::platform
