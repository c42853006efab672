#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "http/message.hpp"

namespace zel::http {

inline constexpr std::size_t kBodyLimit = 2 * 1024 * 1024;

// HTTP/1.1 with keep-alive. Sockets live on the I/O context; each request's `app` call runs
// on the worker pool, so handlers may block on SQLite without stalling any connection.
class Server {
 public:
  using App = std::function<Response(Request&)>;

  Server(boost::asio::io_context& io, boost::asio::thread_pool& workers, App app);
  ~Server();

  // Opens the listener; throws boost::system::system_error when the port cannot be had.
  void listen(const std::string& address, std::uint16_t port);
  std::uint16_t port() const;
  // Closes the listener; open connections end with the I/O context.
  void close();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace zel::http
