#pragma once
// The program's background loops started on a test server, for cases on their first pass.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <variant>

#include "app/loops.hpp"
#include "support/test_server.hpp"

namespace zel::test {

// Starts every loop and answers the first event one of them published; none after 30 s.
inline std::shared_ptr<const events::Event> first_event_of_loops(TestServer& server) {
  std::mutex mutex;
  std::condition_variable published;
  bool seen = false;
  auto receiver = server.state().events->subscribe([&] {
    std::lock_guard lock(mutex);
    seen = true;
    published.notify_all();
  });
  spawn_loops(server.runtime(), server.state(), background_loops());
  {
    std::unique_lock lock(mutex);
    if (!published.wait_for(lock, std::chrono::seconds(30), [&] { return seen; })) return nullptr;
  }
  const auto next = receiver->try_next();
  const auto* published_event = std::get_if<std::shared_ptr<const events::Publication>>(&next);
  return published_event ? std::shared_ptr<const events::Event>(*published_event, &(*published_event)->event) : nullptr;
}

}  // namespace zel::test
