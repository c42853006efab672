#include "platform/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/disk_full.hpp"

namespace zel::platform {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail_on_file(const char* what, const fs::path& path) {
  throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

// The owner's write permission stays as the owner set it: a file made read-only is read as it is.
void restrict_if_present(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) {
    if (errno == ENOENT) return;
    fail_on_file("stat", file);
  }
  if (::chmod(file.c_str(), S_IRUSR | (info.st_mode & S_IWUSR)) != 0 && errno != ENOENT) fail_on_file("chmod", file);
}

// Closes the file, then throws for the error: DiskFull when there was no room.
[[noreturn]] void close_and_fail(int fd, const char* what, const fs::path& file, int error) {
  ::close(fd);
  if (is_disk_full(error)) throw DiskFull(file);
  errno = error;
  fail_on_file(what, file);
}

}  // namespace

void write_owner_only(const fs::path& file, std::string_view bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) fail_on_file("open", file);
  // A file that was already there keeps its mode through open().
  if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) close_and_fail(fd, "chmod", file, errno);
  while (!bytes.empty()) {
    const auto written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) close_and_fail(fd, "write", file, written < 0 ? errno : ENOSPC);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::fsync(fd) != 0) close_and_fail(fd, "fsync", file, errno);
  ::close(fd);
}

void create_private_folder(const fs::path& folder) {
  if (folder.empty() || fs::is_directory(folder)) return;
  if (folder.has_relative_path()) create_private_folder(folder.parent_path());
  if (::mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST) fail_on_file("mkdir", folder);
  if (!fs::is_directory(folder)) {
    errno = ENOTDIR;
    fail_on_file("mkdir", folder);
  }
}

void make_owner_only(const fs::path& file, std::initializer_list<const char*> companion_suffixes) {
  // Created with the final mode, so the file is never readable by others, not even briefly.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) fail_on_file("open", file);
  ::close(fd);
  restrict_if_present(file);
  for (const char* suffix : companion_suffixes) restrict_if_present(fs::path(file.string() + suffix));
}

}  // namespace zel::platform
