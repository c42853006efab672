#pragma once
// The program's own binary run as a child process, for what only a whole process shows: its
// exit status, its descriptor limit, a disk it finds full.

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
    // Soft RLIMIT_FSIZE of the child, SIGXFSZ ignored: 0 lets no file grow, as a full disk.
    std::optional<rlim_t> file_size{};
  };

  // Starts the built program (ZEL_DAVUD_BINARY).
  explicit ChildProcess(const Options& options);
  // Ends a child still running (SIGTERM, then SIGKILL) and reaps it.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The exit status once the child has exited within the wait; nullopt while it runs, and
  // for a child ended by a signal.
  std::optional<int> wait_for_exit(std::chrono::seconds wait);

  // Ends the child with SIGKILL, as a power cut or the kernel's memory killer would, and reaps it.
  void kill_now();

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

// The arguments of the headless program serving that data folder on that port.
std::vector<std::string> headless_args(const std::filesystem::path& data_dir, std::uint16_t port);

// Asks for health until the server answers; false when it never does within the tries.
bool wait_until_answering(std::uint16_t port, int tries = 300);

// What the program logged into its file in that data folder.
std::string log_text(const std::filesystem::path& data_dir);

}  // namespace zel::test
