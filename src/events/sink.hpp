#pragma once

#include <string>
#include <vector>

#include "events/event.hpp"

namespace zel::events {

class Announcer;
class Sink;

// The one announcement that stores nothing, so that no write can carry it: a kiosk calling for
// assistance.
void announce_without_write(Sink& sink, Event event);

// Where announcements end up: the event hub, or what a test keeps. Nothing delivers to it but
// an Announcer, once the write the announcement was queued on is durable, and the one
// announcement without a write above.
class Sink {
 protected:
  virtual ~Sink() = default;

 private:
  friend class Announcer;
  friend void announce_without_write(Sink& sink, Event event);

  virtual void deliver(Event event) = 0;
  // Tells the screens that these guest sessions ended, after the change's events.
  virtual void deliver_end_of_guest_sessions(const std::vector<std::string>& session_ids) = 0;
};

inline void announce_without_write(Sink& sink, Event event) { sink.deliver(std::move(event)); }

}  // namespace zel::events
