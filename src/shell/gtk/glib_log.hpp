#pragma once

#include <functional>
#include <memory>
#include <string>

namespace spdlog {
class logger;
}

namespace zel::shell::gtk {

using LoggerOf = std::function<std::shared_ptr<spdlog::logger>(const std::string& target)>;

// Sends the records of GLib, GTK and WebKit to the program's log, each under its log domain
// as target, with the levels GLib itself would show. The first call's loggers stay in use.
void forward_glib_log(LoggerOf logger);

}  // namespace zel::shell::gtk
