/*
 * Queues each announcement on the transaction with its own data and a reference to the target,
 * which must outlive the commit.
 */
#include "events/on_commit.hpp"

#include <utility>

namespace zel::events {

void OnCommit::publish(Event event) {
  tx_.after_commit([&target = target_, event = std::move(event)]() mutable { target.publish(std::move(event)); });
}

void OnCommit::end_guest_sessions(const std::vector<std::string>& session_ids) {
  tx_.after_commit([&target = target_, session_ids] { target.end_guest_sessions(session_ids); });
}

}  // namespace zel::events
