#pragma once
// The engine's bounded retries of a database failure: four tries in all, the n-th after a wait
// of (n - 1) x 30 ms.

#include <chrono>
#include <thread>

namespace zel::orders {

inline constexpr int kTries = 4;

inline void wait_before_try(int n) {
  if (n > 1) std::this_thread::sleep_for(std::chrono::milliseconds(30 * (n - 1)));
}

}  // namespace zel::orders
