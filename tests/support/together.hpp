#pragma once
// Races started on one latch: each of `n` threads calls `act(i)` once all of them are ready, so
// that the requests meet at the server however few cores the machine has. Judge a race on its
// results, never on how long it took.

#include <cstddef>
#include <latch>
#include <thread>
#include <vector>

namespace zel::test {

template <class Act>
void start_together(std::size_t n, Act act) {
  std::latch start(static_cast<std::ptrdiff_t>(n));
  std::vector<std::thread> threads;
  threads.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      act(i);
    });
  }
  for (auto& thread : threads) thread.join();
}

}  // namespace zel::test
