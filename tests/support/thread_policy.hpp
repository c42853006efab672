#pragma once
// The scheduling policy of the calling thread, and whether this system lets a thread that took
// the idle policy go back to the ordinary one (CAP_SYS_NICE or RLIMIT_NICE): without either, a
// raised scope stays at the idle level.

#include <sched.h>

#include <thread>

namespace zel::test {

inline int policy() { return ::sched_getscheduler(0); }

inline bool may_leave_the_idle_policy() {
  bool may = false;
  std::thread([&] {
    const int ordinary = policy();
    const sched_param param{};
    ::sched_setscheduler(0, SCHED_IDLE, &param);
    may = ::sched_setscheduler(0, ordinary, &param) == 0;
  }).join();
  return may;
}

}  // namespace zel::test
