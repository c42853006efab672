#pragma once

#include <string>
#include <vector>

#include "db/write.hpp"
#include "events/sink.hpp"

namespace zel::events {

// Announces a write's changes: what is published through it is queued on the write, and
// reaches the sink once the write's commit is durable, in the order of the commits, or never
// if the write fails. The write holds the announcements, so any number of announcers on one
// write deliver in the order they were published.
class Announcer {
 public:
  Announcer(db::Write& write, Sink& sink) : write_(write), sink_(sink) {}

  void publish(Event event);
  // Tells the screens that these guest sessions ended, after the change's events.
  void end_guest_sessions(const std::vector<std::string>& session_ids);

 private:
  db::Write& write_;
  Sink& sink_;
};

}  // namespace zel::events
