#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/restart.hpp"
#include "support/temp_dir.hpp"

namespace zel {
namespace {

constexpr const char* kReportVariable = "ZEL_RESTART_REPORT";
constexpr const char* kHeldVariable = "ZEL_RESTART_HELD_FD";

// In the process started again by the test below, before any test runs: report the arguments
// and whether the listener of the first start is still open, then end.
const bool restarted_probe = [] {
  const char* report = std::getenv(kReportVariable);
  const char* held = std::getenv(kHeldVariable);
  if (report == nullptr || held == nullptr) return false;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string args{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const bool still_open = ::fcntl(std::atoi(held), F_GETFD) != -1;
  std::ofstream(report, std::ios::binary) << (still_open ? "open" : "closed") << '\n' << args;
  std::_Exit(0);
}();

TEST(Restart, StartsTheSameProgramAgainWithItsArgumentsAndNoInheritedListener) {
  ASSERT_FALSE(restarted_probe);
  test::TempDir dir;
  const auto report = dir.path() / "report";
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string own_args{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A listener opened the way the server's is (no close-on-exec of its own).
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    ::setenv(kReportVariable, report.c_str(), 1);
    ::setenv(kHeldVariable, std::to_string(listener).c_str(), 1);
    try {
      platform::restart_process();
    } catch (...) {
    }
    std::_Exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(test::read_file(report), "closed\n" + own_args);
}

}  // namespace
}  // namespace zel
