#pragma once
// Reply bodies reused per thread. A long read's reply is a few hundred kilobytes: allocated
// afresh, each one would be mapped and unmapped again (the allocator maps from 128 KiB up), and
// every unmapping makes the other cores of the process flush their address translations, which
// the short answers of every other device then wait for.

#include <cstddef>
#include <string>

namespace zel::http {

// Bodies kept by one thread for its next replies (a readers' thread keeps those it sent, an I/O
// thread its own and those it finished sending), and the largest kept: one grown past it by a
// huge reply is freed.
inline constexpr std::size_t kKeptReplyBuffers = 4;
inline constexpr std::size_t kKeptReplyCapacity = 1024 * 1024;

// An empty text with room for at least `size` bytes: a body this thread spent, when it has one.
std::string take_reply_buffer(std::size_t size);

// Keeps a spent body for this thread's next reply, unless it is small, too large, or the thread
// already keeps its share.
void give_back_reply_buffer(std::string body);

}  // namespace zel::http
