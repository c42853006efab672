/*
 * Starts the program again in place with execv, which keeps the process id. The arguments are read
 * back from /proc, descriptors above standard error are marked to close at the exec, and the
 * signal mask is emptied just before it. Marking rather than closing leaves the descriptors open
 * if the exec fails and the exception is caught.
 */
#include "platform/restart.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <pthread.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace zel::platform {
namespace {

constexpr const char* kSelf = "/proc/self/exe";

std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    const auto end = all.find('\0', start);
    // Each argument ends with a NUL: "a\0-v\0" gives "a" and "-v", then start equals the size and
    // the loop ends. An empty argument is kept as an empty string.
    args.push_back(all.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return args;
}

// Marks every descriptor above standard error close-on-exec.
void close_on_exec_from(unsigned first) {
  if (::syscall(SYS_close_range, first, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  // Kernels before 5.11: walk the open descriptors instead.
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return;
  const int own = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const int fd = std::atoi(entry->d_name);
    // "." and ".." convert to 0 and fall below first; the directory's own descriptor is left to
    // closedir().
    if (fd >= static_cast<int>(first) && fd != own) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  ::closedir(dir);
}

}  // namespace

void restart_process() {
  auto args = own_arguments();
  if (args.empty()) args.emplace_back(kSelf);
  std::vector<char*> argv;
  // These pointers reach into the strings of args, which must stay unchanged until execv has run.
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  close_on_exec_from(3);
  // The new start must not inherit signals blocked by the thread that asked for it.
  sigset_t none;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, nullptr);
  ::execv(kSelf, argv.data());
  // Reached only when execv failed, since a successful one does not return.
  throw std::system_error(errno, std::generic_category(), "redemarrage impossible");
}

}  // namespace zel::platform
