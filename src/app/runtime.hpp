#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <memory>
#include <thread>
#include <vector>

#include "http/server.hpp"
#include "http/work_pool.hpp"

namespace zel {

// The asynchronous runtime: one I/O context per I/O thread for the sockets and the short work
// of requests, one more with a thread of its own for the listener and the program's timers, and
// pools for what must not hold an I/O thread: writers queueing on the
// write lock, readers of many rows, blocking calls (hosted service, files, loops, commands),
// password hashing and printing, each on its own so that none waits behind another, each starting
// its threads as work comes. The readers run in the background (WorkPool::Priority), so that a
// long read leaves the cores to the short answers of every other device.
class Runtime {
 public:
  struct Threads {
    std::size_t io;
    std::size_t blocking;
    std::size_t hashing = 2;
    // One write runs at a time, on the pool's writer thread (db/write_lock.hpp); while it runs,
    // the second thread has the next one queued behind it. Heavy writes hold at most these threads.
    std::size_t write = 2;
    // The writers' threads beyond those, kept for light writes, which would otherwise wait for
    // the whole work of a heavy one (an order's reading and deciding included) to get a thread.
    std::size_t light_writes = 1;
    std::size_t read = 2;
    // Background: with another program busy on every core, the short answers kept their time and
    // the readers waited; at the ordinary level the short answers waited beside the readers.
    http::WorkPool::Priority read_priority = http::WorkPool::Priority::Background;
    // A printer holds one at most, whatever it does (printing/printer_lines.hpp).
    std::size_t printing = 2;
  };
  // As many I/O threads and readers as the cores the process may use (platform/usable_cores.hpp).
  static Threads for_this_machine();

  explicit Runtime(Threads threads);
  Runtime(std::size_t io_threads, std::size_t blocking_threads) : Runtime(Threads{io_threads, blocking_threads}) {}
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The context of the listener and of the program's own timers.
  boost::asio::io_context& io() { return *io_.front(); }
  // That context and the I/O threads' ones, for the HTTP server.
  http::IoContexts io_contexts() const;
  http::WorkPool& blocking() { return blocking_; }
  http::Pools pools() { return {write_, read_, blocking_, hashing_, printing_, threads_config_.hashing}; }
  const Threads& threads() const { return threads_config_; }

  // Stops the I/O threads and waits for them and for the pools.
  void stop();

 private:
  using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

  Threads threads_config_;
  std::vector<std::unique_ptr<boost::asio::io_context>> io_;
  std::vector<WorkGuard> work_;
  http::WorkPool blocking_;
  http::WorkPool hashing_;
  http::WorkPool write_;
  http::WorkPool read_;
  http::WorkPool printing_;
  std::thread listener_thread_;
  std::vector<std::thread> connection_threads_;  // written by the listener's thread alone
};

}  // namespace zel
