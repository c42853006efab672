/*
 * Compares the rate of health requests on one server while a background thread holds 96 slow or
 * silent connections to it with the rate when there are none. The scenario writes the video into
 * the server's media folder, then alternates two kinds of turn. A stalled turn builds a
 * StalledClients, runs the load while its thread tends the connections, and reads its counters
 * before destroying it. That thread updates the counters while the scenario's thread reads them,
 * so they are atomic; the descriptors belong to the thread until it is joined.
 */
#include "stalled_clients_scenario.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_server.hpp"
#include "load.hpp"
#include "support/resident.hpp"

namespace zel::bench {
namespace {

constexpr int kHealthBesideStalled = 64;
constexpr int kHeadOnly = 32;
constexpr int kSlowReaders = 64;
constexpr std::size_t kVideoBytes = 60 * 1024 * 1024;
constexpr std::size_t kReadEachTick = 16 * 1024;
// At most 16 KiB in each 50 ms tick is 320 KiB a second for one reader, so a 60 MiB video lasts at
// least 192 seconds, and the 64 readers together take at most 20 MiB a second.
constexpr auto kTick = std::chrono::milliseconds(50);

// A connection to the server from `source` that has sent `request`; -1 when refused.
int open_from(const char* source, std::uint16_t port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed port lets the system choose a free one at bind, so only the source address is
  // fixed.
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, source, &local.sin_addr);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  server.sin_port = htons(port);
  // The source address must be bound before connecting, or the system would choose it. A partial
  // send counts as a failure, and MSG_NOSIGNAL turns a closed peer into an error instead of a
  // SIGPIPE that would end the process.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0 ||
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

// The two kinds of stalled client on a thread of their own, until they go.
class StalledClients {
 public:
  // Every slot starts at -1, which the thread's first pass takes as a connection to open. The
  // thread starts last, once both vectors have their final size.
  explicit StalledClients(std::uint16_t port) : port_(port) {
    for (int i = 0; i < kHeadOnly; ++i) heads_.push_back(-1);
    for (int i = 0; i < kSlowReaders; ++i) readers_.push_back(-1);
    thread_ = std::thread([this] { run(); });
  }
  // The thread must be joined before the descriptors are closed, since it may still be reading
  // from them or replacing them. It sees the stop flag only between passes, so this can wait for a
  // tick.
  ~StalledClients() {
    stop_ = true;
    thread_.join();
    for (const int fd : heads_) ::close(fd);
    for (const int fd : readers_) ::close(fd);
  }

  std::size_t media_bytes() const { return media_bytes_; }
  std::size_t reopened() const { return reopened_; }

 private:
  // Opens what is not open; reads each reader's share; notices what the server closed.
  void run() {
    // The head promises 2097152 bytes of body and none are sent, which leaves the request
    // incomplete for as long as the connection lasts.
    const std::string head =
        "POST /api/orders HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: "
        "2097152\r\n\r\n";
    const std::string get = "GET /media/promo.mp4 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::vector<char> chunk(kReadEachTick);
    while (!stop_) {
      for (auto& fd : heads_) {
        // Only an orderly close by the server gives 0. An idle connection gives -1 at once because
        // of MSG_DONTWAIT and keeps its slot; the bytes of a reply are read and dropped.
        if (fd >= 0 && ::recv(fd, chunk.data(), chunk.size(), MSG_DONTWAIT) == 0) {
          ::close(fd);
          fd = -1;
          // Counts the close, not the new connection: if opening fails below, the slot stays at -1
          // and the next tick tries again without counting twice.
          ++reopened_;
        }
        if (fd < 0) fd = open_from("127.0.0.2", port_, head);
      }
      for (auto& fd : readers_) {
        if (fd < 0) fd = open_from("127.0.0.3", port_, get);
        if (fd < 0) continue;
        const auto got = ::recv(fd, chunk.data(), chunk.size(), MSG_DONTWAIT);
        // The response's header bytes are counted along with the video's.
        if (got > 0) media_bytes_ += static_cast<std::size_t>(got);
        if (got == 0) {
          ::close(fd);
          // A reader whose connection ended asks for the video from its start at the next tick;
          // this is not counted in reopened_.
          fd = -1;
        }
      }
      std::this_thread::sleep_for(kTick);
    }
  }

  const std::uint16_t port_;
  std::vector<int> heads_;
  std::vector<int> readers_;
  std::atomic<bool> stop_ = false;
  std::atomic<std::size_t> media_bytes_ = 0;
  std::atomic<std::size_t> reopened_ = 0;
  std::thread thread_;
};

}  // namespace

void stalled_clients_scenario(std::chrono::milliseconds duration) {
  const BenchServer server;
  const auto media = server.state().data_dir / "media";
  std::filesystem::create_directories(media);
  {
    // The inner scope closes the stream, and so flushes the file, before any client can ask for
    // it.
    std::ofstream video(media / "promo.mp4", std::ios::binary);
    const std::string block(1024 * 1024, 'v');
    for (std::size_t written = 0; written < kVideoBytes; written += block.size()) video << block;
  }
  const auto health = http_request("GET", "/api/health");
  const auto health_load = [&](std::chrono::milliseconds share) {
    return run_load({.port = server.port(), .request = health, .connections = kHealthBesideStalled, .duration = share});
  };

  std::size_t media_bytes = 0;
  std::size_t reopened = 0;
  std::size_t largest_resident = test::resident_bytes();
  const auto [beside, alone] = in_turns(
      [&](std::chrono::milliseconds share) {
        // Lives for this turn only, so the turns of health alone run without these connections.
        // The counters and the resident size are read while they are still open.
        const StalledClients stalled(server.port());
        auto probe = health_load(share);
        media_bytes += stalled.media_bytes();
        reopened += stalled.reopened();
        largest_resident = std::max(largest_resident, test::resident_bytes());
        return probe;
      },
      health_load, duration);

  const double ratio = beside.per_second() / alone.per_second();
  print({{"scenario", "stalled_clients"},
         {"server", figures(beside)},
         {"baseline", {{"name", "GET /api/health alone, same server and connections"}, {"figures", figures(alone)}}},
         {"ratio", std::round(ratio * 100) / 100},
         {"media_mb_read", std::round(static_cast<double>(media_bytes) / static_cast<double>(test::kMiB))},
         {"head_only_closed_by_server", reopened},
         {"largest_resident_mb", std::round(static_cast<double>(largest_resident) / static_cast<double>(test::kMiB))},
         {"target",
          "ratio >= 0.8 (32 head-only connections from 127.0.0.2, 64 slow readers of a 60 MiB video "
          "from 127.0.0.3)"},
         {"met", beside.errors == 0 && ratio >= 0.8}});
}

}  // namespace zel::bench
