/*
 * Passes events from publishing threads to receivers that each read at their own pace. Every kept
 * event takes the next sequence number, a bounded queue holds the newest ones, and a receiver is a
 * cursor into that numbering, so reading removes nothing. One mutex guards the queue, the
 * subscribers and the ended sessions. Notifications carry no event; the receiver fetches it with
 * try_next.
 */
#include "events/event_hub.hpp"

#include <algorithm>

#include "events/guest_frame.hpp"

namespace zel::events {
namespace {

// What a kept publication holds: its frames, and about as much again for the event they were
// written from, whose payload is the staff frame's own text in a parsed form.
std::size_t held_bytes(const Publication& publication) {
  const auto staff = publication.staff_frame ? publication.staff_frame->size() : 0;
  const auto guest = publication.guest_frame ? publication.guest_frame->size() : 0;
  // A staff frame of 1000 bytes and a guest frame of 900 under a 20-byte name count as 2 * 1000 +
  // 900 + 20 = 2920.
  return 2 * staff + guest + publication.event.event.size();
}

}  // namespace

Receiver::Receiver(std::shared_ptr<EventHub> hub, std::uint64_t next, std::uint64_t id)
    : hub_(std::move(hub)), next_(next), id_(id) {}

Receiver::~Receiver() { hub_->unsubscribe(id_); }

Receiver::Next Receiver::try_next() { return hub_->take(id_, next_); }

std::shared_ptr<EventHub> EventHub::create(std::size_t byte_budget) {
  return std::shared_ptr<EventHub>(new EventHub(byte_budget));
}

std::unique_ptr<Receiver> EventHub::subscribe(std::function<void()> notify, std::optional<std::string> guest_session) {
  std::lock_guard guard(mutex_);
  const auto id = next_receiver_id_++;
  // Looked up under the same lock that registers the receiver, so an ending session is caught
  // either here or by the delivery of its end.
  const bool ended = guest_session &&
                     std::find(recently_ended_.begin(), recently_ended_.end(), *guest_session) != recently_ended_.end();
  auto shared_notify = notify ? std::make_shared<const std::function<void()>>(std::move(notify)) : nullptr;
  receivers_.emplace(id, Subscriber{std::move(shared_notify), std::move(guest_session),
                                    ended ? std::make_optional(next_sequence_) : std::nullopt});
  return std::unique_ptr<Receiver>(new Receiver(shared_from_this(), next_sequence_, id));
}

void EventHub::deliver(Event event) {
  // Nobody listens: the event is dropped, as nothing replays.
  if (receiver_count() == 0) return;
  auto staff = staff_frame(event);
  auto guest = guest_frame(event, staff);
  auto publication =
      std::make_shared<const Publication>(Publication{std::move(event), std::move(staff), std::move(guest)});
  std::vector<std::shared_ptr<const std::function<void()>>> to_notify;
  {
    std::lock_guard guard(mutex_);
    to_notify.reserve(receivers_.size());
    held_bytes_ += held_bytes(*publication);
    events_.push_back(std::move(publication));
    ++next_sequence_;
    // The budget alone never empties the queue: a single 40 MiB event under a 32 MiB budget stays,
    // as the size test stops the loop.
    while (events_.size() > kCapacity || (held_bytes_ > byte_budget_ && events_.size() > 1)) {
      held_bytes_ -= held_bytes(*events_.front());
      events_.pop_front();
    }
    for (const auto& [id, subscriber] : receivers_) {
      if (subscriber.notify) to_notify.push_back(subscriber.notify);
    }
  }
  // Called after the unlock, because a callback that reached try_next under this non-recursive
  // mutex would deadlock. The shared pointers keep a callback alive if its receiver unsubscribes
  // meanwhile.
  for (const auto& notify : to_notify) (*notify)();
}

void EventHub::deliver_end_of_guest_sessions(const std::vector<std::string>& session_ids) {
  std::vector<std::shared_ptr<const std::function<void()>>> to_notify;
  {
    std::lock_guard guard(mutex_);
    for (const auto& session : session_ids) {
      recently_ended_.push_back(session);
      if (recently_ended_.size() > kRecentlyEnded) recently_ended_.pop_front();
    }
    for (auto& [id, subscriber] : receivers_) {
      if (!subscriber.guest_session || subscriber.ends_at ||
          std::find(session_ids.begin(), session_ids.end(), *subscriber.guest_session) == session_ids.end()) {
        continue;
      }
      subscriber.ends_at = next_sequence_;
      if (subscriber.notify) to_notify.push_back(subscriber.notify);
    }
  }
  for (const auto& notify : to_notify) (*notify)();
}

std::size_t EventHub::receiver_count() const {
  std::lock_guard guard(mutex_);
  return receivers_.size();
}

Receiver::Next EventHub::take(std::uint64_t id, std::uint64_t& cursor) {
  std::lock_guard guard(mutex_);
  // With next_sequence_ at 300 and 256 events held, the oldest is 44; a cursor at 40 gets
  // Lagged{4} and resumes at 44.
  const std::uint64_t oldest = next_sequence_ - events_.size();
  if (cursor < oldest) {
    const auto missed = oldest - cursor;
    cursor = oldest;
    return Receiver::Lagged{missed};
  }
  const auto& ends_at = receivers_.at(id).ends_at;
  // Must come before the Empty test: with both the end and the cursor at 10, a quiet hub would
  // otherwise answer Empty and hide the end.
  if (ends_at && cursor >= *ends_at) return Receiver::Ended{};
  if (cursor == next_sequence_) return Receiver::Empty{};
  return events_[cursor++ - oldest];
}

void EventHub::unsubscribe(std::uint64_t id) {
  std::lock_guard guard(mutex_);
  receivers_.erase(id);
  // The numbering is not reset: the next receiver starts at next_sequence_, which is also the
  // oldest number of an empty queue.
  if (receivers_.empty()) {
    events_.clear();
    held_bytes_ = 0;
  }
}

}  // namespace zel::events
