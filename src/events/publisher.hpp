#pragma once

#include <string>
#include <vector>

#include "events/event.hpp"

namespace zel::events {

// The one way an engine announces what it committed. The running program's is the event hub;
// a test may keep what it was given.
class Publisher {
 public:
  virtual void publish(Event event) = 0;
  // Tells the screens that these guest sessions ended, after the change's events.
  virtual void end_guest_sessions(const std::vector<std::string>& session_ids) = 0;

 protected:
  ~Publisher() = default;
};

}  // namespace zel::events
