#include "common/thread_level.hpp"

#include <sched.h>

namespace zel {
namespace {

thread_local bool serves_background = false;
thread_local bool in_background = false;

}  // namespace

void serve_in_background() { serves_background = true; }

void run_in_background(bool background) {
  if (!serves_background || in_background == background) return;
  // Lowering needs no privilege, nor does going back to the level the thread started at; a
  // failure leaves the thread as it was.
  const sched_param param{};
  if (::sched_setscheduler(0, background ? SCHED_IDLE : SCHED_OTHER, &param) == 0) in_background = background;
}

Foreground::Foreground() : raised_(in_background) { run_in_background(false); }

Foreground::~Foreground() {
  if (raised_) run_in_background(true);
}

}  // namespace zel
