#include "backup/stage_restore.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "backup/pending_restore.hpp"

namespace zel::backup {
namespace {

[[noreturn]] void fail(const std::filesystem::path& path) {
  throw std::runtime_error(fmt::format("{}: {}", path.string(), std::strerror(errno)));
}

}  // namespace

void stage_restore(const std::filesystem::path& data_dir, const std::filesystem::path& file) {
  if (!has_sqlite_header(file)) throw std::runtime_error(kNotADatabase);
  const auto marker = data_dir / kRestoreMarker;
  auto pattern = (data_dir / ".restore_pending.XXXXXX").string();
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) fail(pattern);
  const auto text = file.string();
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  const int saved = errno;
  ::close(fd);
  if (!written || ::rename(pattern.c_str(), marker.c_str()) != 0) {
    const int error = written ? errno : saved;
    ::unlink(pattern.c_str());
    errno = error;
    fail(marker);
  }
}

}  // namespace zel::backup
