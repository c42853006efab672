/*
 * Hands buffers back with give_back_reply_buffer and checks, through the address and capacity of
 * what take_reply_buffer returns next, whether their storage was kept for that thread. One test
 * covers reuse after a large reply, the other the limits on size and count.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "http/reply_buffer.hpp"

namespace zel::http {
namespace {

// A thread of its own for each case, so that what one keeps is not what another takes.
template <class Fn>
void on_fresh_thread(Fn fn) {
  // The join keeps whatever the callable captured by reference alive while it runs.
  std::thread(fn).join();
}

TEST(ReplyBuffer, ASpentBodyServesTheNextReplyOfItsThread) {
  on_fresh_thread([] {
    auto body = take_reply_buffer(200 * 1024);
    body.assign(150 * 1024, 'x');
    const auto* storage = body.data();
    give_back_reply_buffer(std::move(body));
    const auto next = take_reply_buffer(100);
    EXPECT_EQ(next.data(), storage);
    EXPECT_TRUE(next.empty());
    EXPECT_GE(next.capacity(), 150u * 1024);
  });
}

TEST(ReplyBuffer, MemoryStaysBoundedBySizeAndCount) {
  struct Case {
    const char* name;
    std::size_t capacity;
    bool kept;
  };
  const Case cases[] = {
      {"small", 1024, false},
      {"at the limit", kKeptReplyCapacity, true},
      {"grown by a huge reply", kKeptReplyCapacity + 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    on_fresh_thread([&] {
      std::string body;
      body.reserve(c.capacity);
      give_back_reply_buffer(std::move(body));
      // Zero asks for no room, so a large capacity here can only be that of the buffer given back.
      EXPECT_EQ(take_reply_buffer(0).capacity() >= c.capacity, c.kept);
    });
  }
  on_fresh_thread([] {
    std::vector<const char*> given;
    for (std::size_t i = 0; i <= kKeptReplyBuffers; ++i) {
      std::string body;
      body.reserve(64 * 1024);
      given.push_back(body.data());
      give_back_reply_buffer(std::move(body));
    }
    std::vector<std::string> taken;
    for (std::size_t i = 0; i <= kKeptReplyBuffers; ++i) taken.push_back(take_reply_buffer(0));
    // Buffers come back last in, first out: with a share of 2, numbers 0 and 1 are kept, 2 is not,
    // and taken[0] is given[1].
    for (std::size_t i = 0; i < kKeptReplyBuffers; ++i) EXPECT_EQ(taken[i].data(), given[kKeptReplyBuffers - 1 - i]);
    EXPECT_LT(taken.back().capacity(), 64u * 1024);  // the one beyond the thread's share was freed
  });
}

}  // namespace
}  // namespace zel::http
