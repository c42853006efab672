// The headless program as a whole process: how it ends when it cannot serve, and how it
// holds up when connections use up its descriptors.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/held_port.hpp"
#include "support/raw_connection.hpp"
#include "support/temp_dir.hpp"

namespace zel {
namespace {

using namespace std::chrono_literals;

TEST(HeadlessProcess, ATakenPortEndsTheProgramWithStatusOne) {
  const test::TempDir dir;
  const test::HeldPort taken;
  test::ChildProcess program({.args = test::headless_args(dir.path(), taken.port())});

  EXPECT_EQ(program.wait_for_exit(60s), 1);
  EXPECT_NE(
      test::log_text(dir.path()).find(fmt::format("Le serveur LAN Zel Davud s'est arrete: port {}: ", taken.port())),
      std::string::npos);
}

// Idle connections past the cap are closed at once instead of waiting in the backlog while
// the accept loop spins, and the server answers again once they are gone.
TEST(HeadlessProcess, ConnectionsPastTheDescriptorCapAreClosedAndTheServerRecovers) {
  const test::TempDir dir;
  const auto port = test::free_port();
  test::ChildProcess program({.args = test::headless_args(dir.path(), port), .open_files = 256});
  ASSERT_TRUE(test::wait_until_answering(port));

  std::vector<test::RawConnection> idle;
  bool refused = false;
  while (!refused && idle.size() < 400) {
    test::RawConnection connection(port);
    if (test::answers_health(connection)) {
      idle.push_back(std::move(connection));
      continue;
    }
    ASSERT_TRUE(connection.closed_by_server()) << "connection " << idle.size() << " neither answered nor closed";
    refused = true;
  }
  EXPECT_TRUE(refused);

  idle.clear();
  EXPECT_TRUE(test::wait_until_answering(port));
}

}  // namespace
}  // namespace zel
