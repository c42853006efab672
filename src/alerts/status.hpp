#pragma once
// An alert's statuses, as the column stores them: unread, read, then resolved.

#include <array>
#include <string_view>

// Unread or read: the alert is open. As an SQL list, for composing constant statements.
#define ZEL_ALERT_OPEN_STATUSES "('non_lue', 'lue')"

namespace zel::alerts {

inline constexpr std::array<std::string_view, 3> kAlertStatuses = {"non_lue", "lue", "resolue"};

}  // namespace zel::alerts
