#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "shell/gtk/module.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace zel::shell::gtk {

inline constexpr const char* kInterfaceScheme = "zel";
inline constexpr const char* kInterfaceOrigin = "zel://app";

// "zel://app/<page>", where the desktop windows find the embedded interface.
std::string interface_url(const std::string& page);
bool is_interface_url(const char* uri);

// The policy of the desktop windows: the interface's own files, inline styles, and network
// connections only to the LAN server on the loopback interface.
std::string content_security_policy(std::uint16_t lan_port);

// Serves the embedded interface under the scheme to the context's windows, without the LAN
// server: each path gets the file that `interface_file` gives for it.
void register_interface_scheme(WebKitWebContext* context, std::uint16_t lan_port,
                               std::function<InterfaceFile(const std::string& path)> interface_file);

}  // namespace zel::shell::gtk
