#pragma once
// The windows that play display screens: one per screen, labelled "display-" and its id,
// showing the LAN server's display page full screen on a monitor of the main window's list.
// Each answers nothing on success, or the French text of its failure.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "shell/shell.hpp"

namespace zel::shell {

std::string display_window_label(const std::string& screen_id);

// The loopback address of the screen's page, the id as one percent-encoded segment.
std::string display_page_url(std::uint16_t port, const std::string& screen_id);

// Replaces the screen's window, if any; "ecran introuvable" past the last monitor.
std::optional<std::string> open_display_window(Shell& app, std::uint16_t port, const std::string& screen_id,
                                               std::size_t monitor_index);

// A screen without a window is closed already: nothing can fail.
void close_display_window(Shell& app, const std::string& screen_id);

// The first monitor of that exact name, or the failure text.
std::variant<std::size_t, std::string> find_monitor_index(Shell& app, const std::string& monitor_name);

// The main window's monitors as the interface lists them: index, name ("Ecran N" when the system
// gives none), size and position in physical pixels, and whether it is the primary one.
// Throws std::runtime_error with the failure text.
nlohmann::ordered_json list_monitor_infos(Shell& app);

}  // namespace zel::shell
