// Preloaded into a server process: glibc's allocator hands its free pages back to the system once
// a second, the cheapest way to give a burst's memory back without changing the program.

#include <malloc.h>

#include <chrono>
#include <thread>

namespace {

[[gnu::constructor]] void start_trimming() {
  std::thread([] {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      ::malloc_trim(0);
    }
  }).detach();
}

}  // namespace
