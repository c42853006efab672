/*
 * Opens, replaces and closes the windows that play display screens, and lists the monitors they
 * can go on. A screen's id alone gives both its window label and its page address, so no table of
 * open screens is kept here. Monitor indexes refer to the main window's list as it stands at the
 * moment of the call, which is why each operation asks the shell for it again.
 */
#include "shell/display_windows.hpp"

#include <stdexcept>

#include <fmt/format.h>

namespace zel::shell {
namespace {

constexpr const char* kNoMainWindow = "fenetre principale introuvable";

// Two separate questions to the shell: the window can close between them, so an empty list answer
// is reported with the same text as a missing window.
std::variant<MonitorList, std::string> main_monitors(Shell& app) {
  if (!app.has_window(kMainWindow)) return std::string(kNoMainWindow);
  auto list = app.monitors(kMainWindow);
  if (!list) return std::string(kNoMainWindow);
  return std::move(*list);
}

// Spelled out as ASCII ranges because the library's isalnum depends on the locale; bytes of
// accented letters fall outside and get encoded.
bool is_unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::string display_window_label(const std::string& screen_id) { return "display-" + screen_id; }

std::string display_page_url(std::uint16_t port, const std::string& screen_id) {
  std::string segment;
  for (const char c : screen_id) {
    if (is_unreserved(c)) {
      segment += c;
    } else {
      // The cast gives the byte's value from 0 to 255, hence exactly two hex digits: "a b/c"
      // becomes "a%20b%2Fc".
      segment += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    }
  }
  return fmt::format("http://127.0.0.1:{}/display/run/{}", port, segment);
}

std::optional<std::string> open_display_window(Shell& app, std::uint16_t port, const std::string& screen_id,
                                               std::size_t monitor_index) {
  auto listed = main_monitors(app);
  if (auto* error = std::get_if<std::string>(&listed)) return *error;
  // Checked before the old window is closed, so a wrong index leaves the screen playing.
  if (monitor_index >= std::get<MonitorList>(listed).monitors.size()) return "ecran introuvable";
  const auto label = display_window_label(screen_id);
  app.close_window(label);  // its outcome does not matter: the new window replaces it
  // The id is one percent-encoded segment, so the address always parses and stays on the page.
  return app.open_window(
      {.label = label, .url = display_page_url(port, screen_id), .monitor = monitor_index, .fullscreen = true});
}

void close_display_window(Shell& app, const std::string& screen_id) {
  app.close_window(display_window_label(screen_id));
}

std::variant<std::size_t, std::string> find_monitor_index(Shell& app, const std::string& monitor_name) {
  auto listed = main_monitors(app);
  if (auto* error = std::get_if<std::string>(&listed)) return std::move(*error);
  const auto& monitors = std::get<MonitorList>(listed).monitors;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    // A monitor without a name matches nothing, not even an empty string, so the "Ecran N" labels
    // made for the interface cannot be looked up here.
    if (monitors[i].name == monitor_name) return i;
  }
  return std::string("ecran non detecte (relancez la detection)");
}

nlohmann::ordered_json list_monitor_infos(Shell& app) {
  auto listed = main_monitors(app);
  if (auto* error = std::get_if<std::string>(&listed)) throw std::runtime_error(*error);
  const auto& list = std::get<MonitorList>(listed);
  // Points into `listed`, which must outlive it.
  const Monitor* primary = list.primary ? &list.monitors.at(*list.primary) : nullptr;
  auto out = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < list.monitors.size(); ++i) {
    const auto& m = list.monitors[i];
    // The primary monitor is recognised by its position, so one mirroring it at the same x and y
    // is marked as well.
    out.push_back({{"index", i},
                   {"name", m.name.value_or(fmt::format("Ecran {}", i))},
                   {"width", m.width},
                   {"height", m.height},
                   {"x", m.x},
                   {"y", m.y},
                   {"is_primary", primary != nullptr && primary->x == m.x && primary->y == m.y}});
  }
  return out;
}

}  // namespace zel::shell
