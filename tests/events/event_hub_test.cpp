/*
 * Publishes events through an EventHub and reads them back with try_next, which yields a
 * publication, Empty, Lagged or Ended. Each receiver has its own position and sees what is
 * published after it subscribed. The hub holds a limited number of events and bytes, so a receiver
 * that falls behind is told how many it missed before it goes on. Receivers tied to a guest
 * session end once that session does, after reading what came before.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "db/pool.hpp"
#include "db/write.hpp"
#include "events/announcer.hpp"
#include "events/event_hub.hpp"
#include "support/temp_dir.hpp"

namespace zel::events {
namespace {

// Takes one item from the receiver and returns its event name, or empty text for Empty, Lagged and
// Ended. Since the item is consumed, a test that cares which of those it was calls try_next
// itself.
std::string next_name(Receiver& r) {
  auto next = r.try_next();
  auto* event = std::get_if<std::shared_ptr<const Publication>>(&next);
  return event ? (*event)->event.event : "";
}

TEST(Event, WireForm) {
  // An event that concerns no table still writes table_id, as null, so the three keys are present
  // in both forms.
  EXPECT_EQ(Event::make("menu.updated", {{"id", "m1"}}).to_text(),
            R"({"event":"menu.updated","table_id":null,"data":{"id":"m1"}})");
  EXPECT_EQ(Event::for_table("table.updated", "t1", nullptr).to_text(),
            R"({"event":"table.updated","table_id":"t1","data":null})");
}

TEST(EventHub, PublishingWithoutReceiversKeepsNothing) {
  auto hub = EventHub::create();
  announce_without_write(*hub, Event::make("order.created", nullptr));
  auto late = hub->subscribe();
  // The earlier event found no receiver and is not replayed to one that subscribes later.
  EXPECT_TRUE(std::holds_alternative<Receiver::Empty>(late->try_next()));
}

TEST(EventHub, EveryReceiverGetsEveryLaterEventInOrder) {
  auto hub = EventHub::create();
  std::atomic<int> notified = 0;
  auto a = hub->subscribe([&] { ++notified; });
  announce_without_write(*hub, Event::make("one", nullptr));
  auto b = hub->subscribe();
  announce_without_write(*hub, Event::make("two", nullptr));
  // Just "a" has a callback, and it is called at publication: the count is 2 before anything has
  // been read.
  EXPECT_EQ(notified, 2);
  EXPECT_EQ(next_name(*a), "one");
  EXPECT_EQ(next_name(*a), "two");
  EXPECT_EQ(next_name(*b), "two");
  EXPECT_TRUE(std::holds_alternative<Receiver::Empty>(b->try_next()));
}

TEST(EventHub, ASlowReceiverLosesOldEventsAndLearnsIt) {
  auto hub = EventHub::create();
  auto slow = hub->subscribe();
  auto fast = hub->subscribe();
  for (int i = 0; i < 300; ++i) {
    announce_without_write(*hub, Event::make("e" + std::to_string(i), nullptr));
    // Reading after each publication keeps this receiver from falling behind, so the loss below
    // concerns the slow one alone.
    EXPECT_EQ(next_name(*fast), "e" + std::to_string(i));
  }
  auto next = slow->try_next();
  ASSERT_TRUE(std::holds_alternative<Receiver::Lagged>(next));
  // 300 published less the events held are the ones missed. The next name, e44, means 44 were lost
  // and 256 kept.
  EXPECT_EQ(std::get<Receiver::Lagged>(next).missed, 300u - EventHub::kCapacity);
  EXPECT_EQ(next_name(*slow), "e44");  // the oldest event still held
}

TEST(EventHub, LargeEventsAreKeptWithinTheByteBudget) {
  auto hub = EventHub::create(1'000'000);
  auto slow = hub->subscribe();
  auto fast = hub->subscribe();
  const std::string large(100'000, 'x');
  for (int i = 0; i < 20; ++i) {
    announce_without_write(*hub, Event::make("e" + std::to_string(i), large));
    EXPECT_EQ(next_name(*fast), "e" + std::to_string(i));
  }
  auto next = slow->try_next();
  ASSERT_TRUE(std::holds_alternative<Receiver::Lagged>(next));
  // The number kept is worked out from the number missed. If 15 of the 20 were lost, 5 remain and
  // the first one readable is e15.
  const auto kept = 20 - std::get<Receiver::Lagged>(next).missed;
  EXPECT_GE(kept, 2u);
  EXPECT_LE(kept, 5u);  // 100 KB of frames each, and as much again for their payload
  EXPECT_EQ(next_name(*slow), "e" + std::to_string(20 - kept));

  // The newest event stays, however large.
  announce_without_write(*hub, Event::make("huge", std::string(2'000'000, 'x')));
  // One event of 2 MB exceeds the budget of 1 MB by itself. It pushes out the events the slow
  // receiver had not read yet, hence a second Lagged.
  EXPECT_TRUE(std::holds_alternative<Receiver::Lagged>(slow->try_next()));
  EXPECT_EQ(next_name(*slow), "huge");
}

TEST(EventHub, AnEndedGuestSessionEndsItsReceiversAfterWhatCameBefore) {
  auto hub = EventHub::create();
  std::atomic<int> woken = 0;
  auto ending = hub->subscribe([&] { ++woken; }, "s1");
  auto staying = hub->subscribe({}, "s2");
  auto staff = hub->subscribe();
  announce_without_write(*hub, Event::make("before", nullptr));
  // Sessions end with a write's commit, as a party's end does.
  test::TempDir dir;
  // The write has committed by the time this call returns, so "after" is published to a hub that
  // already knows s1 has ended. No receiver belongs to s9, and naming it does no harm.
  db::write(*db::Pool::open({.file = dir.path() / "t.db"}), [&](db::Write& w) {
    Announcer(w, *hub).end_guest_sessions({"s1", "s9"});
  });
  announce_without_write(*hub, Event::make("after", nullptr));
  EXPECT_EQ(woken, 3);  // two publications and the end
  EXPECT_EQ(next_name(*ending), "before");
  EXPECT_TRUE(std::holds_alternative<Receiver::Ended>(ending->try_next()));
  // Ended is a lasting state: asking again gives the same answer, not Empty.
  EXPECT_TRUE(std::holds_alternative<Receiver::Ended>(ending->try_next()));
  for (auto* other : {staying.get(), staff.get()}) {
    EXPECT_EQ(next_name(*other), "before");
    EXPECT_EQ(next_name(*other), "after");
    EXPECT_TRUE(std::holds_alternative<Receiver::Empty>(other->try_next()));
  }
  // A connection that found its session active just before the end subscribes after it.
  auto late = hub->subscribe({}, "s1");
  // The hub remembers that s1 has ended, so this receiver is not left waiting for events that will
  // not come.
  EXPECT_TRUE(std::holds_alternative<Receiver::Ended>(late->try_next()));
}

}  // namespace
}  // namespace zel::events
