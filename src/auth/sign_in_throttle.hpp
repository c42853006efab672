#pragma once
// Failed password sign-ins, counted in memory per (user name as sent, peer address) and per
// peer address, so that a flood of guesses is refused before it costs any bcrypt work.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/clock.hpp"

namespace zel::auth {

inline constexpr std::size_t kFailuresPerName = 5;
inline constexpr std::size_t kFailuresPerAddress = 20;
inline constexpr auto kSignInWindow = std::chrono::minutes(15);

class SignInThrottle {
 public:
  // Whether the pair or the address is refused at `now`.
  bool refused(std::string_view username, std::string_view peer, Instant now);
  // A wrong password or an unknown name; past its limit within the window, the pair or the
  // address is refused for the window's length.
  void failed(std::string_view username, std::string_view peer, Instant now);
  // Clears the pair's failures; the address keeps its own.
  void succeeded(std::string_view username, std::string_view peer);

 private:
  struct Tally {
    std::vector<Instant> failures;  // within the window, oldest first
    Instant refused_until{};
  };
  using Tallies = std::unordered_map<std::string, Tally>;

  static bool refuses(const Tallies& tallies, const std::string& key, Instant now);
  void count(Tallies& tallies, const std::string& key, std::size_t limit, Instant now);

  std::mutex mutex_;
  Tallies pairs_;
  Tallies addresses_;
};

}  // namespace zel::auth
