#pragma once
// What the program and the desktop module (GTK + WebKitGTK, loaded only when the desktop shell
// is chosen) hand each other. The module links none of the program: what it needs of it comes
// in the options.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "shell/shell.hpp"

namespace spdlog {
class logger;
}

namespace zel::shell::gtk {

// A file of the embedded interface, as the "zel" scheme serves it.
struct InterfaceFile {
  unsigned status = 200;
  std::string content_type;
  std::string body;
};

struct GtkShellOptions {
  std::uint16_t lan_port = 4180;  // where the interface finds the LAN server on the loopback
  // The web view's own files (storage, caches) go to its "webview" folder, never to the user's
  // default folders: each data folder is one installation.
  std::filesystem::path data_dir;
  // The interface file for a path of the scheme, by the LAN server's own rules.
  std::function<InterfaceFile(const std::string& path)> interface_file;
  // The program's logger of a target; the records of GLib, GTK and WebKit go there.
  std::function<std::shared_ptr<spdlog::logger>(const std::string& target)> logger;
};

inline constexpr const char* kModuleFile = "zel-davud-gtk.so";
inline constexpr const char* kModuleEntry = "zel_davud_make_gtk_shell";

// The module's entry, called on the main thread: a new shell that the caller owns, or nullptr
// with the reason in `error` (no display).
using ModuleEntry = Shell* (*)(const GtkShellOptions& options, std::string& error);

}  // namespace zel::shell::gtk
