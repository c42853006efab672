#pragma once
// The in-process broadcast channel of real-time events. Publishing never waits: the hub keeps
// the 256 most recent events, no more of them than a byte budget holds, and a receiver that
// falls further behind learns that it lagged.
// A receiver that listens for a guest session learns when that session ended.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "events/event.hpp"
#include "events/sink.hpp"

namespace zel::events {

// An event as the hub hands it out, with the frames written once when it was published: every
// staff connection that may see it sends the same bytes, and so does every guest connection.
struct Publication {
  Event event;
  std::optional<std::string> staff_frame;  // none when it is not writable
  std::optional<std::string> guest_frame;  // none when no guest may see it or it is not writable
};

class EventHub;

// A subscriber's cursor; events published before it subscribed never reach it.
class Receiver {
 public:
  struct Lagged {
    std::uint64_t missed;
  };
  struct Ended {};  // its guest session ended; every event published before that came first
  struct Empty {};
  using Next = std::variant<std::shared_ptr<const Publication>, Lagged, Ended, Empty>;

  ~Receiver();
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  Next try_next();

 private:
  friend class EventHub;
  Receiver(std::shared_ptr<EventHub> hub, std::uint64_t next, std::uint64_t id);

  std::shared_ptr<EventHub> hub_;
  std::uint64_t next_;
  std::uint64_t id_;
};

class EventHub final : public std::enable_shared_from_this<EventHub>, public Sink {
 public:
  static constexpr std::size_t kCapacity = 256;
  // Large orders announced in a row must not hold the memory: 256 of them can weigh gigabytes.
  static constexpr std::size_t kByteBudget = 32 * 1024 * 1024;
  static constexpr std::size_t kRecentlyEnded = 1024;

  // The newest event is kept whatever its size.
  static std::shared_ptr<EventHub> create(std::size_t byte_budget = kByteBudget);

  // `notify` is called (from the publishing thread, without locks held) after each publish and
  // when the receiver's guest session ends; it must only schedule work.
  std::unique_ptr<Receiver> subscribe(std::function<void()> notify = {},
                                      std::optional<std::string> guest_session = std::nullopt);
  std::size_t receiver_count() const;

 private:
  void deliver(Event event) override;
  // The receivers of these guest sessions end once they have taken what was published so far;
  // one that subscribes for such a session later, having looked it up just before it ended,
  // ends at once.
  void deliver_end_of_guest_sessions(const std::vector<std::string>& session_ids) override;

  friend class Receiver;
  explicit EventHub(std::size_t byte_budget) : byte_budget_(byte_budget) {}
  struct Subscriber {
    // Shared, so that a publication takes the list of whom to notify without copying callbacks.
    std::shared_ptr<const std::function<void()>> notify;
    std::optional<std::string> guest_session;
    std::optional<std::uint64_t> ends_at;  // the sequence number at which its session ended
  };

  Receiver::Next take(std::uint64_t id, std::uint64_t& cursor);
  void unsubscribe(std::uint64_t id);

  const std::size_t byte_budget_;
  mutable std::mutex mutex_;
  std::deque<std::shared_ptr<const Publication>> events_;
  std::size_t held_bytes_ = 0;       // of events_, as held_bytes() counts them
  std::uint64_t next_sequence_ = 0;  // sequence number of the next event published
  std::uint64_t next_receiver_id_ = 0;
  std::map<std::uint64_t, Subscriber> receivers_;
  std::deque<std::string> recently_ended_;  // the last kRecentlyEnded sessions that ended
};

}  // namespace zel::events
