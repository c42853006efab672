#include "api/recent_reply.hpp"

#include <chrono>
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

class RecentReply {
 public:
  http::Response get(const Clock& clock, const std::function<http::Response()>& compute) {
    const std::lock_guard lock(mutex_);
    const auto now = clock.now();
    // After the clock was set back, the last reply counts as old.
    if (last_ && computed_at_ <= now && now < computed_at_ + kReplyLife) return copy_of_last();
    auto reply = compute();
    if (reply.status == 200) {
      last_ = reply;
      computed_at_ = now;
    }
    return reply;
  }

 private:
  // The body, often a long list, goes into a buffer this thread spent; the rest is small.
  http::Response copy_of_last() {
    auto body = std::exchange(last_->body, std::string());
    auto copy = *last_;
    last_->body = std::move(body);
    copy.body = http::take_reply_buffer(last_->body.size());
    copy.body.append(last_->body);
    return copy;
  }

  std::mutex mutex_;
  std::optional<http::Response> last_;
  Instant computed_at_{};
};

}  // namespace

Handler from_last_second(Handler handler, Guard guard) {
  return [handler = std::move(handler), guard, last = std::make_shared<RecentReply>()](const AppState& state,
                                                                                       http::Request& request) {
    if (guard != nullptr) guard(state, request);
    return last->get(*state.clock, [&] { return handler(state, request); });
  };
}

}  // namespace zel::api
