// The command line's way into a running program: the socket in the data folder, over a real
// connection, with the dispatcher's own answers and the channel's bounds.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <cstring>
#include <string>
#include <thread>

#include "commands/fixture.hpp"
#include "commands/local_channel.hpp"
#include "support/temp_dir.hpp"

namespace zel::test {
namespace {

namespace fs = std::filesystem;

// The channel served on a context of its own thread.
class LocalChannelTest : public CommandsTest {
 protected:
  // The order of these steps matters: the workers finish first, then the context is stopped, then
  // its thread is joined. Destroying a thread that is still joinable would end the whole test
  // program.
  ~LocalChannelTest() override {
    // A command still running posts its answer to the context: it must be done before the
    // context goes.
    workers.join();
    work.reset();
    io.stop();
    // A test that never called serve() has no thread to join.
    if (loop.joinable()) loop.join();
  }

  // The channel is set up before the thread starts, so the socket file exists and can be used as
  // soon as this returns.
  void serve(const fs::path& folder, commands::LocalChannel::Limits limits = {}) {
    channel.emplace(folder, limits);
    channel->serve(io, dispatcher);
    loop = std::thread([this] { io.run(); });
  }

  boost::asio::io_context io;
  // Keeps run() from returning while the context has nothing to do. It is optional so that the
  // destructor can drop it.
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work{io.get_executor()};
  std::optional<commands::LocalChannel> channel;
  std::thread loop;
};

// A client that writes what a well-behaved one never would; reads until the server closes,
// ten seconds at most.
std::string exchange(const fs::path& socket, const std::string& bytes) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The structure starts zeroed and one byte is held back, so the path is terminated whatever its
  // length.
  std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
  const timeval wait{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  std::string received;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    // The server may close before it has read everything, as with a request that is too long.
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a signal that
    // would kill the test program.
    if (!bytes.empty()) ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    char chunk[4096];
    // The loop ends on 0, when the server has closed, and on -1, when the wait ran out or the read
    // failed. What came before that is kept.
    for (ssize_t got; (got = ::recv(fd, chunk, sizeof chunk, 0)) > 0;)
      received.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return received;
}

TEST_F(LocalChannelTest, ACallIsAnsweredAsTheDispatcherAnswersIt) {
  serve(state().data_dir);
  // Where possible the expected reply is asked of the dispatcher itself through value_of and
  // error_of, so the channel is compared with it and not with a copied text. An unknown name is
  // different: the dispatcher does not handle it, and the caller still gets an error that names
  // it.
  const struct {
    std::string name;
    nlohmann::json args;
    commands::CommandReply expected;
  } cases[] = {
      {"list_backups", nlohmann::json::object(), {true, nlohmann::json::array(), {}}},
      {"get_lan_info", nullptr, {true, value_of("get_lan_info"), {}}},
      {"list_Backups", nlohmann::json::object(), {false, {}, "commande inconnue : list_Backups"}},
      {"schedule_restore", nlohmann::json::object(), {false, {}, error_of("schedule_restore")}},
      {"list_backups", nlohmann::json::array(), {false, {}, error_of("list_backups", nlohmann::json::array())}},
  };
  for (const auto& c : cases) {
    const auto reply = commands::call_over_channel(state().data_dir, c.name, c.args);
    ASSERT_TRUE(reply) << c.name;
    EXPECT_EQ(reply->ok, c.expected.ok) << c.name << ": " << reply->error;
    EXPECT_EQ(reply->value, c.expected.value) << c.name;
    EXPECT_EQ(reply->error, c.expected.error) << c.name;
  }
}

TEST_F(LocalChannelTest, TheSocketIsTheOwnersAloneAndGoesWithTheChannel) {
  const auto socket = state().data_dir / commands::kChannelFile;
  serve(state().data_dir);
  // The word struct is needed because stat is also the name of the function called below.
  struct stat status {};
  ASSERT_EQ(::stat(socket.c_str(), &status), 0);
  EXPECT_TRUE(S_ISSOCK(status.st_mode));
  // The mask keeps only the permission bits: 0600 is read and write for the owner and nothing for
  // anyone else.
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  // Destroying the channel removes its file while the context is still running. A call then
  // returns no reply at all, which callers can tell apart from a reply with an error.
  channel.reset();
  EXPECT_FALSE(fs::exists(socket));
  EXPECT_FALSE(commands::call_over_channel(state().data_dir, "list_backups", nlohmann::json::object()));
}

TEST_F(LocalChannelTest, ARequestTooLongOrNotACallIsAnsweredWithItsError) {
  serve(state().data_dir);
  const auto socket = state().data_dir / commands::kChannelFile;
  const auto invalid =
      std::string("{\"error\":\"requete invalide : un objet {\\\"command\\\", \\\"args\\\"} est attendu\"}\n");
  // The first request is one byte over the limit and has no line end, so it must be refused on its
  // length alone, without waiting for the rest. The other three are whole lines that fail as a
  // call, and they share one message.
  const struct {
    const char* what;
    std::string request;
    std::string answer;
  } cases[] = {
      {"too long", std::string(commands::kChannelRequestBytes + 1, ' '),
       "{\"error\":\"requete trop longue (65536 octets au plus)\"}\n"},
      {"not JSON", "list_backups\n", invalid},
      {"no name", "{\"args\": {}}\n", invalid},
      {"a name that is no text", "{\"command\": 3}\n", invalid},
  };
  for (const auto& c : cases) EXPECT_EQ(exchange(socket, c.request), c.answer) << c.what;
  // Each exchange is a connection of its own, so a refused request must not stop the next one.
  // This request also shows that "args" may be left out.
  EXPECT_EQ(exchange(socket, "{\"command\": \"list_backups\"}\n"), "{\"value\":[]}\n") << "still serving";
}

TEST_F(LocalChannelTest, AClientThatSendsNoWholeRequestIsClosedAfterTheWait) {
  // A wait of 100 ms keeps the test short; exchange itself would read for up to ten seconds.
  serve(state().data_dir, {.wait = std::chrono::milliseconds(100)});
  const auto socket = state().data_dir / commands::kChannelFile;
  EXPECT_EQ(exchange(socket, ""), "") << "silent";
  // This is complete JSON, but a request ends at its line end, so the server keeps waiting and
  // then closes without an answer.
  EXPECT_EQ(exchange(socket, R"({"command": "list_backups"})"), "") << "no line end";
}

TEST_F(LocalChannelTest, ASocketLeftByAKilledProgramIsReplaced) {
  const auto socket = state().data_dir / commands::kChannelFile;
  // This socket is bound but never listens. Closing it leaves its file on disk, which is the state
  // a killed program leaves behind.
  const int dead = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(dead, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(dead);
  // The file exists but nobody answers behind it: the call gives no reply, as if there were no
  // file.
  EXPECT_FALSE(commands::call_over_channel(state().data_dir, "list_backups", nlohmann::json::object()));

  // Binding to a path that already exists fails, so the channel has to clear the dead file away
  // before it can serve.
  serve(state().data_dir);
  const auto reply = commands::call_over_channel(state().data_dir, "list_backups", nlohmann::json::object());
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->ok) << reply->error;
}

TEST_F(LocalChannelTest, AFolderTooDeepForASocketAddressStillHasItsChannel) {
  const TempDir dir;
  // Two names of 60 characters take the path past sun_path, which holds 108 bytes on Linux.
  const auto deep = dir.path() / std::string(60, 'a') / std::string(60, 'b');
  fs::create_directories(deep);
  // Makes sure the path really is too long on this platform; otherwise the test would pass without
  // trying the case.
  ASSERT_GT((deep / commands::kChannelFile).string().size(), sizeof(sockaddr_un::sun_path));
  serve(deep);
  // The caller is given the same deep folder, so both ends have to cope with the long path and
  // arrive at the same socket.
  const auto reply = commands::call_over_channel(deep, "list_backups", nlohmann::json::object());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->value, nlohmann::json::array()) << reply->error;
}

}  // namespace
}  // namespace zel::test
