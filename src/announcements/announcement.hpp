#pragma once
// The dashboard's announcement, as the maker's hosted service publishes it, brought into one
// fixed form whatever the hosted record holds.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace zel::announcements {

inline constexpr const char* kDashboardPlacement = "dashboard_top_banner";

struct Announcement {
  std::string id;
  std::string placement = kDashboardPlacement;
  std::string template_name = "compact_banner";
  std::string type = "product";
  std::int64_t priority = 0;
  std::string title;
  std::string message;
  std::string accent = "blue";
  std::optional<std::string> image_url;
  std::optional<std::string> cta_label;
  std::optional<std::string> cta_action;
  bool dismissible = true;

  // Every member present, absent texts as null, keys in ascending order.
  nlohmann::json to_json() const;
};

// None unless the value is an object with a text "id"; a member that is missing or of another
// JSON type takes its default.
std::optional<Announcement> parse_announcement(const nlohmann::json& value);

// The hosted reply's announcement: only when "hasAnnouncement" is true and "announcement" is
// readable.
std::optional<Announcement> announcement_of_reply(const nlohmann::json& reply);

}  // namespace zel::announcements
