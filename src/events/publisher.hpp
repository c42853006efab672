#pragma once

#include <string>
#include <vector>

#include "events/event.hpp"
#include "events/sink.hpp"

namespace zel::events {

// The one way an engine announces what it committed. The running program's is the event hub;
// a test may keep what it was given.
class Publisher : public Sink {
 public:
  virtual void publish(Event event) = 0;
  // Tells the screens that these guest sessions ended, after the change's events.
  virtual void end_guest_sessions(const std::vector<std::string>& session_ids) = 0;

 protected:
  ~Publisher() = default;

 private:
  void deliver(Event event) final { publish(std::move(event)); }
  void deliver_end_of_guest_sessions(const std::vector<std::string>& session_ids) final {
    end_guest_sessions(session_ids);
  }
};

}  // namespace zel::events
