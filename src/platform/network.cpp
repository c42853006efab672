/*
 * Chooses the IPv4 address to present on the local network: the routing table names the interfaces
 * that carry a default route, and the first listed address on one of them is taken. Parsing and
 * choice work on the text and list passed in, which lan_ipv4 gathers from the system.
 * RecentLanAddress keeps the last answer under a mutex.
 */
#include "platform/network.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace zel::platform {
namespace {

std::set<std::string> default_route_interfaces(std::string_view route_table) {
  std::set<std::string> names;
  std::istringstream routes{std::string(route_table)};
  std::string line;
  std::getline(routes, line);  // column titles
  while (std::getline(routes, line)) {
    std::istringstream fields(line);
    std::string interface, destination;
    if (fields >> interface >> destination && destination == "00000000") names.insert(interface);
  }
  return names;
}

std::vector<InterfaceAddress> ipv4_addresses() {
  std::vector<InterfaceAddress> found;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return found;
  for (auto* a = list; a != nullptr; a = a->ifa_next) {
    // An interface can be listed without an address, so the pointer is tested before the family is
    // read.
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr) found.push_back({a->ifa_name, text});
  }
  freeifaddrs(list);
  return found;
}

}  // namespace

std::string pick_lan_ipv4(std::string_view route_table, const std::vector<InterfaceAddress>& addresses) {
  const auto interfaces = default_route_interfaces(route_table);
  const auto first = std::find_if(addresses.begin(), addresses.end(),
                                  [&](const InterfaceAddress& a) { return interfaces.count(a.interface) > 0; });
  return first != addresses.end() ? first->ipv4 : "127.0.0.1";
}

std::string lan_ipv4() {
  // A table that cannot be opened reads as empty text, which names no interface and so ends in
  // 127.0.0.1.
  std::ifstream routes("/proc/net/route");
  const std::string table{std::istreambuf_iterator<char>(routes), std::istreambuf_iterator<char>()};
  return pick_lan_ipv4(table, ipv4_addresses());
}

std::string RecentLanAddress::get() {
  std::lock_guard guard(mutex_);
  const auto now = now_();
  // The lock is held during the lookup, so concurrent callers wait and share one answer. A lookup
  // that throws leaves asked_at_ as it was, and the next call tries again.
  if (!asked_at_ || now - *asked_at_ >= kPeriod) {
    address_ = lookup_();
    asked_at_ = now;
  }
  return address_;
}

}  // namespace zel::platform
