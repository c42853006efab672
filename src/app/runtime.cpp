#include "app/runtime.hpp"

#include <algorithm>

namespace zel {

Runtime::Threads Runtime::for_this_machine() {
  const std::size_t cores = std::max(2u, std::thread::hardware_concurrency());
  return {.io = cores, .blocking = 16, .hashing = std::max<std::size_t>(2, cores / 4), .read = cores};
}

Runtime::Runtime(Threads threads)
    : threads_config_(threads),
      work_(boost::asio::make_work_guard(io_)),
      blocking_(threads.blocking),
      hashing_(threads.hashing),
      write_(threads.write),
      read_(threads.read) {
  for (std::size_t i = 0; i < threads.io; ++i) threads_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() { stop(); }

void Runtime::stop() {
  work_.reset();
  io_.stop();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
  write_.join();
  read_.join();
  hashing_.join();
  blocking_.join();
}

}  // namespace zel
