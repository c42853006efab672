#include "db/write_line.hpp"

#include <algorithm>

namespace zel::db {

// Every write ahead of the first light one is heavy, and the first of the line has been passed
// at least as often as any other: it alone decides whether the light one may pass them.
QueuedWrite& WriteLine::take() {
  const auto light =
      std::find_if(queue_.begin(), queue_.end(), [](const Waiting& w) { return w.write->weight == Weight::Light; });
  auto next = queue_.begin();
  if (light != queue_.end() && light != queue_.begin() && queue_.front().passed < kMostPasses) {
    for (auto heavy = queue_.begin(); heavy != light; ++heavy) ++heavy->passed;
    next = light;
  }
  auto& write = *next->write;
  queue_.erase(next);
  return write;
}

}  // namespace zel::db
