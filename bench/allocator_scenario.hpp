#pragma once

namespace zel::bench {

// The program as built beside the same program on glibc's allocator as it is, and the other
// candidates beside it too (glibc trimmed once a second, mimalloc, jemalloc with its default settings, each preloaded),
// each a server process of its own: the resident growth per connection of 8,000 connections
// from as many loopback addresses, kept alive after one answer, then holding half a request's
// headers; the resident size 10 s after they close and 10 s after two rounds of 300 bodies of
// 2 MB in flight, against its idle size; health at 64 connections and one-row writes at 8, in
// turns with glibc's.
void allocator_scenario(int seconds);

}  // namespace zel::bench
