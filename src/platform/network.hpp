#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::platform {

struct InterfaceAddress {
  std::string interface;
  std::string ipv4;  // dotted
};

// The first address, in the listed order, of an interface that carries a route to 0.0.0.0 in
// the routing table (the text of /proc/net/route); else "127.0.0.1".
std::string pick_lan_ipv4(std::string_view route_table, const std::vector<InterfaceAddress>& addresses);

// pick_lan_ipv4 of this machine's routing table and IPv4 addresses.
std::string lan_ipv4();

// lan_ipv4(), asked of the system again only once the last answer is older than the period:
// every device's status read asks for it, while it changes only when the network does.
// Callable from any thread.
class RecentLanAddress {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kPeriod = std::chrono::seconds(5);

  explicit RecentLanAddress(std::function<std::string()> lookup = lan_ipv4,
                            std::function<Clock::time_point()> now = Clock::now)
      : lookup_(std::move(lookup)), now_(std::move(now)) {}

  std::string get();

 private:
  std::function<std::string()> lookup_;
  std::function<Clock::time_point()> now_;
  std::mutex mutex_;
  std::string address_;
  std::optional<Clock::time_point> asked_at_;
};

}  // namespace zel::platform
