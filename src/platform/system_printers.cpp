#include "platform/system_printers.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>

#include <nlohmann/json.hpp>

#include "common/text.hpp"

extern char** environ;

namespace zel::platform {
namespace {

using Clock = std::chrono::steady_clock;

std::string valid_utf8(std::string_view bytes) {
  const auto quoted = nlohmann::json(std::string(bytes)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return nlohmann::json::parse(quoted).get<std::string>();
}

class Pipe {
 public:
  Pipe() {
    if (::pipe2(fds_.data(), O_CLOEXEC) != 0) fds_ = {-1, -1};
  }
  ~Pipe() {
    for (const int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  bool ok() const { return fds_[0] >= 0; }
  int read_end() const { return fds_[0]; }
  int write_end() const { return fds_[1]; }
  void close_write() {
    ::close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  std::array<int, 2> fds_{};
};

std::optional<pid_t> spawn_listing(Pipe& out) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out.write_end(), STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own group, so that a kill reaches whatever it started.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  char program[] = "lpstat";
  char option[] = "-e";
  char* argv[] = {program, option, nullptr};
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, program, &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return std::nullopt;
  return pid;
}

// Whether the descriptor became readable (or closed) before the deadline.
bool ready_by(int fd, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd watched{.fd = fd, .events = POLLIN, .revents = 0};
    const int ready = ::poll(&watched, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

// The child's whole output, or none when the limit passed first.
std::optional<std::string> read_until_end(int fd, Clock::time_point deadline) {
  std::string output;
  std::array<char, 4096> chunk{};
  for (;;) {
    if (!ready_by(fd, deadline)) return std::nullopt;
    const auto got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return output;
    output.append(chunk.data(), static_cast<std::size_t>(got));
  }
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// The child's exit status once it has ended, or none when the limit passed first: a command
// may close its output and still hang.
std::optional<int> exit_by(pid_t pid, Clock::time_point deadline) {
  // Not reaped yet, so the id still names this child. The system call itself: the C library's
  // header for it lacks its C linkage in C++.
  const int exited = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (exited < 0) return std::nullopt;
  const bool ended = ready_by(exited, deadline);
  ::close(exited);
  if (!ended) return std::nullopt;
  return wait_for(pid);
}

}  // namespace

std::vector<std::string> printer_names(std::string_view output) {
  std::vector<std::string> names;
  const auto text = valid_utf8(output);
  std::string_view rest(text);
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    auto name = trim_white_space(rest.substr(0, end));
    if (!name.empty()) names.push_back(std::move(name));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return names;
}

std::vector<std::string> list_system_printers(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  Pipe out;
  if (!out.ok()) return {};
  const auto pid = spawn_listing(out);
  out.close_write();
  if (!pid) return {};
  const auto output = read_until_end(out.read_end(), deadline);
  const auto status = output ? exit_by(*pid, deadline) : std::nullopt;
  if (!status) {
    ::kill(-*pid, SIGKILL);
    wait_for(*pid);
    return {};
  }
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return {};
  return printer_names(*output);
}

}  // namespace zel::platform
