#pragma once

#include <string>

namespace zel::platform {

// The first IPv4 address of an interface that carries a default route, else "127.0.0.1".
std::string lan_ipv4();

}  // namespace zel::platform
