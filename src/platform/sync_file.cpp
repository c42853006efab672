/*
 * Opens the file read-only, which is enough for fsync, and throws for a failure of either step.
 */
#include "platform/sync_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace zel::platform {

void sync_file(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  const bool synced = fd >= 0 && ::fsync(fd) == 0;
  // Saved before close(), which may overwrite errno.
  const int error = errno;
  if (fd >= 0) ::close(fd);
  if (!synced) throw std::system_error(error, std::generic_category());
}

}  // namespace zel::platform
