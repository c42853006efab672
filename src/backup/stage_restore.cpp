#include "backup/stage_restore.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>

#include "backup/backup_check.hpp"
#include "backup/restore_marker.hpp"

namespace zel::backup {

void stage_restore(const std::filesystem::path& data_dir, const std::filesystem::path& file) {
  if (const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC); fd < 0) {
    throw std::runtime_error(fmt::format("{}: {}", file.string(), std::strerror(errno)));
  } else {
    ::close(fd);
  }
  // A foreign or newer database staged unchecked would make every later start fail.
  if (!is_restorable_database(file)) throw std::runtime_error(kNotADatabase);
  write_restore_marker(data_dir, {file, RestoreStep::Staged, {}});
}

}  // namespace zel::backup
