/*
 * Queues announcements on the write as callbacks that own their data but only refer to the sink,
 * which must therefore outlive them.
 */
#include "events/announcer.hpp"

#include <utility>

namespace zel::events {

void Announcer::publish(Event event) {
  write_.after_commit([&sink = sink_, event = std::move(event)]() mutable { sink.deliver(std::move(event)); });
}

void Announcer::end_guest_sessions(const std::vector<std::string>& session_ids) {
  write_.after_commit([&sink = sink_, session_ids] { sink.deliver_end_of_guest_sessions(session_ids); });
}

}  // namespace zel::events
