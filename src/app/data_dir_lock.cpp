#include "app/data_dir_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

namespace zel {
namespace {

// The holder's id, or empty while it has not written it yet.
std::string read_holder_pid(int fd) {
  char text[32] = {};
  const auto got = ::pread(fd, text, sizeof text - 1, 0);
  std::string pid;
  for (ssize_t i = 0; i < got && std::isdigit(static_cast<unsigned char>(text[i])) != 0; ++i) pid += text[i];
  return pid;
}

// The holder writes its id right after taking the lock: a refusal in between waits a little
// for it rather than name nobody.
std::string wait_for_holder_pid(int fd) {
  for (int tries = 0; tries < 20; ++tries) {
    if (auto pid = read_holder_pid(fd); !pid.empty()) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return "inconnu";
}

}  // namespace

std::variant<DataDirLock, DataDirLock::Held> DataDirLock::try_acquire(const std::filesystem::path& data_dir) {
  const auto path = data_dir / kLockFile;
  // No O_TRUNC: the file of a holder stays as it is.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error(fmt::format("{}: {}", path.string(), std::strerror(errno)));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error != EWOULDBLOCK) {
      ::close(fd);
      throw std::runtime_error(fmt::format("{}: {}", path.string(), std::strerror(error)));
    }
    Held holder{wait_for_holder_pid(fd)};
    ::close(fd);
    return holder;
  }
  // Written over the old id before the rest is cut, so that a reader always finds a whole one.
  const auto pid = fmt::format("{}\n", ::getpid());
  if (::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()) ||
      ::ftruncate(fd, static_cast<off_t>(pid.size())) != 0) {
    const int error = errno;
    ::close(fd);
    throw std::runtime_error(fmt::format("{}: {}", path.string(), std::strerror(error)));
  }
  return DataDirLock(fd);
}

DataDirLock::DataDirLock(DataDirLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

DataDirLock::~DataDirLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::string data_dir_taken_message(const std::filesystem::path& data_dir, const DataDirLock::Held& holder) {
  return fmt::format("un autre serveur Zel Davud utilise deja ce dossier de donnees : {} (processus {})",
                     data_dir.string(), holder.pid);
}

}  // namespace zel
