/*
 * Starts a program with posix_spawn and times it, either until its health path answers or until it
 * exits. measure_start polls the port, waits for the process to settle, reads its resident memory
 * from /proc and then stops and reaps it. port_outside_ephemeral_range supplies a port for such a
 * server by trying to bind candidates below the kernel's ephemeral range. The code relies on
 * Linux's /proc files.
 */
#include "process_start.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <thread>

#include "support/raw_connection.hpp"

extern char** environ;

namespace zel::bench {

using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint16_t kLowestPort = 1024;

// One attempt on a fresh connection, so an early failure leaves nothing behind for the next poll.
bool health_answers(std::uint16_t port) {
  try {
    test::RawConnection connection(port);
    return test::answers_health(connection);
  } catch (const std::runtime_error&) {  // not listening yet
    return false;
  }
}

// The kernel gives the figure in kB: a line with 51200 kB yields 50. std::stod skips the blanks
// before the number and stops at the unit. Without such a line, as when the process has already
// ended, the result is 0.
double resident_mb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

// The child's output would mix with the figures. Returns 0 when it could not be started.
pid_t spawn_quiet(const std::string& program, const std::vector<std::string>& args) {
  // Owns the strings argv points into, so it must stay unchanged from the moment the pointers are
  // taken until the spawn returns.
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  // Only standard output is redirected; errors of the child still reach the terminal.
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  return spawned == 0 ? pid : 0;
}

// As the server binds it: with SO_REUSEADDR, so that a port a previous round left in
// TIME_WAIT still counts as free.
bool can_listen_on(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port);
  const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return free;
}

std::uint16_t lowest_ephemeral_port() {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  unsigned low = 0;
  // A range starting above kLowestPort is required because the search takes a remainder by the
  // difference, which must not be 0.
  if (!(range >> low) || low <= kLowestPort || low > 65535) throw std::runtime_error("no ephemeral port range");
  return static_cast<std::uint16_t>(low);
}

}  // namespace

StartFigures measure_start(const std::string& program, const std::vector<std::string>& args, std::uint16_t port) {
  StartFigures figures;
  // Taken before the spawn so that process creation and loading are part of the figure.
  const auto started = Clock::now();
  const pid_t pid = spawn_quiet(program, args);
  if (pid == 0) return figures;
  // Gives up after 30 seconds. answered then stays false and first_answer_ms holds the time
  // waited, so callers must look at answered first.
  while (Clock::now() - started < std::chrono::seconds(30)) {
    if (health_answers(port)) {
      figures.answered = true;
      break;
    }
    // The pause bounds the resolution: an answer may be noticed about half a millisecond late.
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  figures.first_answer_ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // Must be read while the child runs, hence before the signal.
  figures.idle_rss_mb = resident_mb(pid);
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  return figures;
}

double run_to_exit_ms(const std::string& program, const std::vector<std::string>& args) {
  const auto started = Clock::now();
  const pid_t pid = spawn_quiet(program, args);
  if (pid == 0) return -1;
  ::waitpid(pid, nullptr, 0);
  return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
}

std::uint16_t port_outside_ephemeral_range() {
  const std::uint16_t low = lowest_ephemeral_port();
  // With an ephemeral range from 32768, span is 31744 and the candidates are 1024 to 32767.
  const auto span = static_cast<unsigned>(low - kLowestPort);
  // Two benches started together start their search at different places.
  const auto first = static_cast<unsigned>(::getpid()) % span;
  // Visits each candidate once, wrapping at the end. With that span, process id 40000 gives first
  // 8256, so the search starts at port 9280.
  for (unsigned i = 0; i < span; ++i) {
    const auto port = static_cast<std::uint16_t>(kLowestPort + (first + i) % span);
    if (can_listen_on(port)) return port;
  }
  throw std::runtime_error("no free port below the ephemeral range");
}

}  // namespace zel::bench
