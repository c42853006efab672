/*
 * Starts a program with fork and execve, under optional limits, extra environment and captured
 * output, and follows it until it is reaped. Once reaped_ is set, no method signals or waits on
 * pid_ again, because the system may have given that number to another process. Captured output
 * goes to memory files that can be read while the child runs and after it ends. The free functions
 * run the program to its end, wait for its server or read its log.
 */
#include "support/child_process.hpp"

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "support/raw_connection.hpp"

extern char** environ;

namespace zel::test {

ChildProcess::ChildProcess(const Options& options) {
  // Everything the child needs is made before fork: after it only async-signal-safe calls.
  std::vector<std::string> words{options.program.value_or(ZEL_DAVUD_BINARY)};
  words.insert(words.end(), options.args.begin(), options.args.end());
  // Holds pointers into words, which must not grow or change from here on.
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // Ahead of the inherited ones, which they then override.
  auto entries = options.environment;
  std::vector<char*> envp;
  for (auto& entry : entries) envp.push_back(entry.data());
  for (char** entry = environ; *entry != nullptr; ++entry) envp.push_back(*entry);
  envp.push_back(nullptr);
  const rlimit limit{options.open_files.value_or(0), options.open_files.value_or(0)};
  const rlimit file_limit{options.file_bytes.value_or(0), options.file_bytes.value_or(0)};
  if (options.capture_output) {
    // A memory file, unlike a pipe, never fills up and blocks a child whose output nobody reads
    // yet.
    out_ = ::memfd_create("zel-child-out", MFD_CLOEXEC);
    err_ = ::memfd_create("zel-child-err", MFD_CLOEXEC);
    if (out_ < 0 || err_ < 0) throw std::runtime_error("memfd_create failed");
  }

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    if (options.open_files && ::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(126);
    // Ignored, so that a write past the limit fails instead of ending the child.
    if (options.file_bytes && (::signal(SIGXFSZ, SIG_IGN) == SIG_ERR || ::setrlimit(RLIMIT_FSIZE, &file_limit) != 0)) {
      ::_exit(126);
    }
    // The copies made by dup2 stay open across execve, while the close-on-exec originals do not.
    if (out_ >= 0 && (::dup2(out_, STDOUT_FILENO) < 0 || ::dup2(err_, STDERR_FILENO) < 0)) ::_exit(125);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
}

ChildProcess::~ChildProcess() {
  if (!reaped_) {
    ::kill(pid_, SIGTERM);
    // nullopt also stands for a child ended by SIGTERM itself; reaped_ tells that from a timeout,
    // so SIGKILL goes only to a child not yet reaped.
    if (!wait_for_exit(std::chrono::seconds(10)) && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status_, 0);
    }
  }
  for (const int fd : {out_, err_}) {
    if (fd >= 0) ::close(fd);
  }
}

namespace {

std::string whole_memory_file(int fd) {
  std::string text;
  char chunk[4096];
  for (off_t at = 0;;) {
    // The child shares this descriptor's file offset; pread leaves it alone, where read would move
    // the place of the child's next write.
    const auto got = ::pread(fd, chunk, sizeof chunk, at);
    if (got <= 0) return text;
    text.append(chunk, static_cast<std::size_t>(got));
    at += got;
  }
}

}  // namespace

std::string ChildProcess::output() const { return out_ < 0 ? "" : whole_memory_file(out_); }

std::string ChildProcess::errors() const { return err_ < 0 ? "" : whole_memory_file(err_); }

ProgramRun run_program(const std::vector<std::string>& args, std::chrono::seconds wait) {
  ChildProcess program({.args = args, .capture_output = true});
  const auto status = program.wait_for_exit(wait);
  return {status, program.output(), program.errors()};
}

std::optional<int> ChildProcess::wait_for_exit(std::chrono::seconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!reaped_) {
    const auto done = ::waitpid(pid_, &status_, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      break;
    }
    // Checked after waitpid, so even a wait of zero looks at the child once.
    if (done < 0 || std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // status_ is kept, so later calls give the same answer without waiting.
  if (!WIFEXITED(status_)) return std::nullopt;
  return WEXITSTATUS(status_);
}

std::optional<int> ChildProcess::stop(std::chrono::seconds wait) {
  if (!reaped_) ::kill(pid_, SIGTERM);
  return wait_for_exit(wait);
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

// Each try opens a new connection; 300 tries sleep 30 seconds in all, besides the time the tries
// take.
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

// A log that cannot be opened gives an empty string.
std::string log_text(const std::filesystem::path& data_dir) {
  std::ifstream in(data_dir / "logs" / "zel-davud.log");
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Searching on from at + 1 counts overlaps: "aa" is found twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

}  // namespace zel::test
