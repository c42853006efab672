/*
 * Keeps a small per-thread stack of spent reply bodies, so that the last one given back is the
 * first reused. Being thread-local, it needs no lock.
 */
#include "http/reply_buffer.hpp"

#include <array>
#include <utility>

namespace zel::http {
namespace {

// Below this, a fresh allocation costs no more than the reuse.
constexpr std::size_t kSmallestKept = 16 * 1024;

// Slots below `count` hold bodies ready for reuse.
struct KeptBodies {
  std::array<std::string, kKeptReplyBuffers> bodies;
  std::size_t count = 0;
};

KeptBodies& kept_bodies() {
  thread_local KeptBodies kept;
  return kept;
}

}  // namespace

std::string take_reply_buffer(std::size_t size) {
  auto& kept = kept_bodies();
  std::string body;
  if (kept.count > 0) body = std::exchange(kept.bodies[--kept.count], std::string());
  body.clear();
  body.reserve(size);
  return body;
}

void give_back_reply_buffer(std::string body) {
  auto& kept = kept_bodies();
  // Capacity is judged, not length: a short reply may sit in a large allocation.
  const auto room = body.capacity();
  if (room < kSmallestKept || room > kKeptReplyCapacity || kept.count == kKeptReplyBuffers) return;
  kept.bodies[kept.count++] = std::move(body);
}

}  // namespace zel::http
