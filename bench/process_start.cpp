#include "process_start.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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

bool health_answers(std::uint16_t port) {
  try {
    test::RawConnection connection(port);
    return test::answers_health(connection);
  } catch (const std::runtime_error&) {  // not listening yet
    return false;
  }
}

double resident_mb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

}  // namespace

StartFigures measure_start(const std::string& program, const std::vector<std::string>& args, std::uint16_t port) {
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  StartFigures figures;
  // The child's log lines would mix with the figures.
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const auto started = Clock::now();
  const int spawned = posix_spawn(&pid, program.c_str(), &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) return figures;
  while (Clock::now() - started < std::chrono::seconds(30)) {
    if (health_answers(port)) {
      figures.answered = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  figures.first_answer_ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  figures.idle_rss_mb = resident_mb(pid);
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  return figures;
}

}  // namespace zel::bench
