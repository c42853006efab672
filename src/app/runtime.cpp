#include "app/runtime.hpp"

#include <algorithm>
#include <iterator>

#include "platform/usable_cores.hpp"

namespace zel {

namespace {

// Each context is run by one thread: asio may then skip the cross-thread hand-offs of its queue.
constexpr int kOneThread = 1;

}  // namespace

Runtime::Threads Runtime::for_this_machine() {
  const std::size_t cores = std::max<std::size_t>(2, platform::usable_cores());
  return {.io = cores, .blocking = 16, .hashing = std::max<std::size_t>(2, cores / 4), .read = cores};
}

Runtime::Runtime(Threads threads)
    : threads_config_(threads),
      blocking_(threads.blocking),
      hashing_(threads.hashing),
      write_(threads.write + threads.light_writes, threads.write),
      read_(threads.read, threads.read_priority),
      printing_(threads.printing) {
  const std::size_t connection_threads = std::max<std::size_t>(1, threads.io);
  for (std::size_t i = 0; i < 1 + connection_threads; ++i) {
    io_.push_back(std::make_unique<boost::asio::io_context>(kOneThread));
    work_.push_back(boost::asio::make_work_guard(*io_.back()));
  }
  // The listener's thread starts the others before it runs its context, so that the start-up
  // sequence runs meanwhile; work handed to a context before its thread runs waits in its queue.
  listener_thread_ = std::thread([this] {
    for (auto io = std::next(io_.begin()); io != io_.end(); ++io) {
      connection_threads_.emplace_back([&context = **io] { context.run(); });
    }
    io_.front()->run();
  });
}

Runtime::~Runtime() { stop(); }

http::IoContexts Runtime::io_contexts() const {
  http::IoContexts contexts{.listener = io_.front().get(), .connections = {}};
  for (auto io = std::next(io_.begin()); io != io_.end(); ++io) contexts.connections.push_back(io->get());
  return contexts;
}

void Runtime::stop() {
  for (auto& work : work_) work.reset();
  for (auto& io : io_) io->stop();
  // Once the listener's thread is joined, the threads it started are all in the list.
  if (listener_thread_.joinable()) listener_thread_.join();
  for (auto& t : connection_threads_) {
    if (t.joinable()) t.join();
  }
  connection_threads_.clear();
  write_.join();
  read_.join();
  hashing_.join();
  blocking_.join();
  printing_.join();
}

}  // namespace zel
