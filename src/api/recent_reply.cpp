#include "api/recent_reply.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "http/reply_buffer.hpp"

namespace zel::api {
namespace {

constexpr auto kReplyLife = std::chrono::seconds(1);

// One computation of the reply: it holds every write counted up to `commits`.
struct Computation {
  std::uint64_t commits = 0;
  Instant started_at{};
  bool done = false;
  std::optional<http::Response> reply;  // a successful one only
};

// The body, often a long list, goes into a buffer this thread spent; the rest is small.
http::Response copy_of(const http::Response& kept) {
  http::Response copy;
  copy.status = kept.status;
  copy.headers = kept.headers;
  copy.body = http::take_reply_buffer(kept.body.size());
  copy.body.append(kept.body);
  return copy;
}

class RecentReply {
 public:
  http::Response get(const Clock& clock, const db::Pool& pool, const std::function<http::Response()>& compute) {
    std::unique_lock lock(mutex_);
    const auto seen = pool.commits();
    for (;;) {
      const auto now = clock.now();
      // After the clock was set back, the last reply counts as old.
      if (last_ && last_->commits >= seen && last_->started_at <= now && now < last_->started_at + kReplyLife) {
        return copied_outside(lock, last_);
      }
      // One already begun after the last write serves this request too.
      const auto running = running_;
      if (!running || running->commits < seen) break;
      finished_.wait(lock, [&] { return running->done; });
      if (running->reply) return copied_outside(lock, running);
    }

    // Counted before the read starts, so the reply holds at least the writes counted.
    auto own = std::make_shared<Computation>();
    own->commits = pool.commits();
    own->started_at = clock.now();
    running_ = own;
    lock.unlock();
    std::optional<http::Response> reply;
    try {
      reply = compute();
    } catch (...) {
      finish(own, std::nullopt);
      throw;
    }
    finish(own, reply->status == 200 ? std::optional(copy_of(*reply)) : std::nullopt);
    return std::move(*reply);
  }

 private:
  // A finished computation no longer changes: its reply is copied without holding the others.
  static http::Response copied_outside(std::unique_lock<std::mutex>& lock, std::shared_ptr<const Computation> done) {
    lock.unlock();
    return copy_of(*done->reply);
  }

  void finish(const std::shared_ptr<Computation>& own, std::optional<http::Response> reply) {
    {
      const std::lock_guard lock(mutex_);
      own->reply = std::move(reply);
      own->done = true;
      if (own->reply && (!last_ || last_->commits <= own->commits)) last_ = own;
      if (running_ == own) running_.reset();
    }
    finished_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable finished_;
  std::shared_ptr<const Computation> last_;  // the newest successful one
  std::shared_ptr<Computation> running_;     // the one begun last, until it ends
};

}  // namespace

Handler from_last_second(Handler handler, Guard guard) {
  return [handler = std::move(handler), guard, last = std::make_shared<RecentReply>()](const AppState& state,
                                                                                       http::Request& request) {
    if (guard != nullptr) guard(state, request);
    return last->get(*state.clock, *state.pool, [&] { return handler(state, request); });
  };
}

}  // namespace zel::api
