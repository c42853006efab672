#pragma once
// Reading what a server published, and sending requests together, for fixtures.

#include <cstdint>
#include <memory>
#include <thread>
#include <variant>
#include <vector>

#include "events/event_hub.hpp"
#include "support/http_client.hpp"

namespace zel::test {

// The events published since the last call, oldest first.
inline std::vector<events::Event> take_events(events::Receiver& receiver) {
  std::vector<events::Event> out;
  for (;;) {
    auto next = receiver.try_next();
    if (auto* event = std::get_if<std::shared_ptr<const events::Publication>>(&next)) {
      out.push_back((*event)->event);
    } else if (std::holds_alternative<events::Receiver::Empty>(next)) {
      return out;
    }
  }
}

// n requests sent together, each on its own connection; `request(client, i)` gives the i-th
// reply. Judge them on their results, never on how they interleaved.
template <class Fn>
std::vector<HttpResponse> at_once(std::uint16_t port, int n, Fn request) {
  std::vector<HttpResponse> replies(static_cast<std::size_t>(n));
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i) {
    threads.emplace_back([&, i] {
      HttpClient own(port);
      replies[static_cast<std::size_t>(i)] = request(own, i);
    });
  }
  for (auto& t : threads) t.join();
  return replies;
}

}  // namespace zel::test
