#include "platform/network.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <fstream>
#include <set>
#include <sstream>

namespace zel::platform {
namespace {

// Interfaces with a route whose destination is 0.0.0.0, from the kernel's IPv4 routing table.
std::set<std::string> default_route_interfaces() {
  std::set<std::string> names;
  std::ifstream routes("/proc/net/route");
  std::string line;
  std::getline(routes, line);  // column titles
  while (std::getline(routes, line)) {
    std::istringstream fields(line);
    std::string interface, destination;
    if (fields >> interface >> destination && destination == "00000000") names.insert(interface);
  }
  return names;
}

}  // namespace

std::string lan_ipv4() {
  const auto interfaces = default_route_interfaces();
  if (interfaces.empty()) return "127.0.0.1";
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return "127.0.0.1";
  std::string found = "127.0.0.1";
  for (auto* a = list; a != nullptr; a = a->ifa_next) {
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
    if (interfaces.count(a->ifa_name) == 0) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr) {
      found = text;
      break;
    }
  }
  freeifaddrs(list);
  return found;
}

}  // namespace zel::platform

namespace zel::platform {

std::string RecentLanAddress::get() {
  std::lock_guard guard(mutex_);
  const auto now = now_();
  if (!asked_at_ || now - *asked_at_ >= kPeriod) {
    address_ = lookup_();
    asked_at_ = now;
  }
  return address_;
}

}  // namespace zel::platform
