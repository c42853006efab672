#include "backup/stage_restore.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "backup/pending_restore.hpp"
#include "setup/backup_check.hpp"

namespace zel::backup {
namespace {

[[noreturn]] void fail(const std::filesystem::path& path) {
  throw std::runtime_error(fmt::format("{}: {}", path.string(), std::strerror(errno)));
}

}  // namespace

void stage_restore(const std::filesystem::path& data_dir, const std::filesystem::path& file) {
  if (const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC); fd < 0) {
    fail(file);
  } else {
    ::close(fd);
  }
  // A foreign or newer database staged unchecked would make every later start fail.
  if (!setup::is_restorable_database(file)) throw std::runtime_error(kNotADatabase);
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
