#include "support/child_process.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "support/raw_connection.hpp"

namespace zel::test {

ChildProcess::ChildProcess(const Options& options) {
  // Everything the child needs is made before fork: after it only async-signal-safe calls.
  std::vector<std::string> words{ZEL_DAVUD_BINARY};
  words.insert(words.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const rlimit limit{options.open_files.value_or(0), options.open_files.value_or(0)};
  rlimit file_size{};
  ::getrlimit(RLIMIT_FSIZE, &file_size);
  file_size.rlim_cur = options.file_size.value_or(file_size.rlim_cur);

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    if (options.open_files && ::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(126);
    if (options.file_size && (::signal(SIGXFSZ, SIG_IGN) == SIG_ERR || ::setrlimit(RLIMIT_FSIZE, &file_size) != 0)) {
      ::_exit(126);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
}

ChildProcess::~ChildProcess() {
  if (reaped_) return;
  ::kill(pid_, SIGTERM);
  if (!wait_for_exit(std::chrono::seconds(10)) && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status_, 0);
  }
}

std::optional<int> ChildProcess::wait_for_exit(std::chrono::seconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!reaped_) {
    const auto done = ::waitpid(pid_, &status_, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      break;
    }
    if (done < 0 || std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!WIFEXITED(status_)) return std::nullopt;
  return WEXITSTATUS(status_);
}

void ChildProcess::kill_now() {
  if (reaped_) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, &status_, 0);
  reaped_ = true;
}

std::vector<std::string> headless_args(const std::filesystem::path& data_dir, std::uint16_t port) {
  return {"--headless", "--port", std::to_string(port), "--data-dir", data_dir.string()};
}

bool wait_until_answering(std::uint16_t port, int tries) {
  for (int i = 0; i < tries; ++i) {
    try {
      RawConnection connection(port);
      if (answers_health(connection)) return true;
    } catch (const std::runtime_error&) {
      // not listening yet
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

std::string log_text(const std::filesystem::path& data_dir) {
  std::ifstream in(data_dir / "logs" / "zel-davud.log");
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace zel::test
