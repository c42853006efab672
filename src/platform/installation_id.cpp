/*
 * Keeps one random identifier per data folder, in a file made on first demand. A lookup reads
 * first, publishes a new file only when there is none, then reads again, so the value returned is
 * the one on disk even when another caller's file won. Messages for failed system calls are built
 * from errno, so it is saved before the cleanup calls that could change it.
 */
#include "platform/installation_id.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include "common/ids.hpp"

namespace zel::platform {
namespace {

constexpr const char* kFileName = "installation_id";

[[noreturn]] void fail_on_id_file(const char* what, const std::filesystem::path& path) {
  throw std::runtime_error(
      fmt::format("identifiant d'installation indisponible ({} {}): {}", what, path.string(), std::strerror(errno)));
}

std::optional<std::string> read_existing(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only a missing file means that no identifier was made yet; another failure, such as EACCES,
    // throws instead of leading to a new one.
    if (errno == ENOENT) return std::nullopt;
    fail_on_id_file("lecture de", path);
  }
  std::string text;
  char buffer[128];
  ssize_t n = 0;
  // Bounds what is kept: after eight full chunks of 128 bytes the text holds 1024, and the ninth
  // is read but not appended.
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() < 1024)
    text.append(buffer, static_cast<std::size_t>(n));
  const int saved = errno;
  ::close(fd);
  if (n < 0) {
    errno = saved;
    fail_on_id_file("lecture de", path);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  if (text.empty()) throw std::runtime_error(fmt::format("identifiant d'installation vide: {}", path.string()));
  return text;
}

// Writes the new identifier to a private temporary file and links it into place: the link
// fails when another caller got there first, and a reader never sees a half-written file.
void publish_new(const std::filesystem::path& path) {
  // Same folder as the final name, because link() cannot cross file systems.
  auto pattern = (path.parent_path() / ".installation_id.XXXXXX").string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) fail_on_id_file("creation de", pattern);
  const auto text = new_id() + "\n";
  // Synced before the link, so that the final name does not appear ahead of its content on disk.
  const bool written = ::fchmod(fd, 0600) == 0 &&
                       ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  const int saved = errno;
  ::close(fd);
  if (!written) {
    ::unlink(pattern.c_str());
    errno = saved;
    fail_on_id_file("ecriture de", pattern);
  }
  // EEXIST counts as success: another caller's file stands, and the second read in get_machine_id
  // returns its identifier.
  const bool linked = ::link(pattern.c_str(), path.c_str()) == 0 || errno == EEXIST;
  const int link_error = errno;
  ::unlink(pattern.c_str());
  if (!linked) {
    errno = link_error;
    fail_on_id_file("creation de", path);
  }
}

}  // namespace

std::string get_machine_id(const std::filesystem::path& data_dir) {
  const auto path = data_dir / kFileName;
  if (auto existing = read_existing(path)) return *existing;
  publish_new(path);
  if (auto created = read_existing(path)) return *created;
  throw std::runtime_error(fmt::format("identifiant d'installation introuvable: {}", path.string()));
}

}  // namespace zel::platform
