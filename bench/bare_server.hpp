#pragma once
// The baseline: a bare Beast server that answers every request with the same JSON body, the
// health answer's unless told another, with the program's reply headers, no routing, no layers
// and no pools, on as many threads as the real server and as it runs them: one I/O context per
// thread, a listener's of its own, and each connection on one thread's context in turn. Each
// answer copies the body, as the program copies a kept reply. Given work, each answer runs it
// first, on its connection's thread: the least a server can do around that work.

#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zel::bench {

class BareServer {
 public:
  static constexpr const char* kHealthBody = R"({"product":"Mirvo","status":"ok"})";

  explicit BareServer(std::size_t threads, std::uint16_t port = 0, std::string body = kHealthBody,
                      std::function<void()> work = {});
  ~BareServer();
  std::uint16_t port() const { return port_; }

 private:
  std::vector<std::unique_ptr<boost::asio::io_context>> io_;  // the listener's first
  std::uint16_t port_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace zel::bench
