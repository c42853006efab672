/*
 * Wraps a read-only descriptor that is owned by one shared object and closed with its last holder.
 * Reads name their own offset and move no common position, so several holders can read
 * independently.
 */
#include "http/open_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zel::http {

std::shared_ptr<const OpenFile> OpenFile::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat status {};
  // Asked of the descriptor, not the path, so type and size belong to the file actually opened.
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::shared_ptr<const OpenFile>(new OpenFile(fd, static_cast<std::uint64_t>(status.st_size)));
}

OpenFile::~OpenFile() { ::close(fd_); }

std::size_t OpenFile::read_at(char* into, std::size_t length, std::uint64_t offset) const {
  for (;;) {
    const auto got = ::pread(fd_, into, length, static_cast<off_t>(offset));
    if (got >= 0) return static_cast<std::size_t>(got);
    // A signal that interrupts the read is no failure; the same read is tried again.
    if (errno != EINTR) return 0;
  }
}

}  // namespace zel::http
