#pragma once
// The program's own binary run as a child process, for what only a whole process shows: its
// exit status, its descriptor limit, what it prints.

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zel::test {

class ChildProcess {
 public:
  struct Options {
    std::vector<std::string> args;       // after the program's name
    std::optional<rlim_t> open_files{};  // soft and hard RLIMIT_NOFILE of the child
    // Soft and hard RLIMIT_FSIZE of the child: writes past it fail with EFBIG, as on a full disk.
    std::optional<rlim_t> file_bytes{};
    bool capture_output = false;             // keeps standard output and error for output()/errors()
    std::optional<std::string> program{};    // the built program when unset
    std::vector<std::string> environment{};  // "NAME=value" entries added to the child's environment
  };

  // Starts the program, the built one (ZEL_DAVUD_BINARY) unless the options name another.
  explicit ChildProcess(const Options& options);
  // Ends a child still running (SIGTERM, then SIGKILL) and reaps it.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The exit status once the child has exited within the wait; nullopt while it runs, and
  // for a child ended by a signal.
  std::optional<int> wait_for_exit(std::chrono::seconds wait);

  // Asks the child to stop (SIGTERM), as a service manager does, and waits for its exit status.
  std::optional<int> stop(std::chrono::seconds wait);

  // Ends the child with SIGKILL, as a power cut or the kernel's memory killer would, and reaps it.
  void kill_now();

  pid_t pid() const { return pid_; }
  // What it printed so far, when captured.
  std::string output() const;
  std::string errors() const;

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

// A run of the program to its end.
struct ProgramRun {
  std::optional<int> status;  // nullopt when it did not end within the wait, or by a signal
  std::string out;
  std::string err;
};
ProgramRun run_program(const std::vector<std::string>& args, std::chrono::seconds wait = std::chrono::seconds(120));

// The arguments of the headless program serving that data folder on that port.
std::vector<std::string> headless_args(const std::filesystem::path& data_dir, std::uint16_t port);

// Asks for health until the server answers; false when it never does within the tries.
bool wait_until_answering(std::uint16_t port, int tries = 300);

// What the program logged into its file in that data folder.
std::string log_text(const std::filesystem::path& data_dir);

// How many times `part` is found in `text`, overlaps included.
std::size_t occurrences(const std::string& text, const std::string& part);

}  // namespace zel::test
