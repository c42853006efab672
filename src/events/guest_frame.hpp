#pragma once
// The frames of an event as staff screens and guests' phones receive it. Staff screens get the
// event whole; a guest never gets the keys that would let them act as staff: the table
// service's join code (which activates the pending service) and the table's QR token.

#include <optional>
#include <string>

#include "events/event_hub.hpp"

namespace zel::events {

// The event's frame as it is; none when it is not writable.
std::optional<std::string> staff_frame(const Event& event);

// The event's frame without the top-level data keys "service_join_code", "join_code" and
// "qr_token"; none when no guest may see the event or it is not writable as JSON. `staff` is
// the event's staff frame, taken as it is when the data holds none of those keys.
std::optional<std::string> guest_frame(const Event& event, const std::optional<std::string>& staff);

}  // namespace zel::events
