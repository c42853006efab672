#include "auth/sign_in_throttle.hpp"

#include <algorithm>

#include "auth/credentials.hpp"

namespace zel::auth {
namespace {

// Past this many tallies the stale ones go; past it still, new keys go uncounted, so that
// names nobody uses cannot grow the memory without end. The address still counts them.
constexpr std::size_t kMaxTallies = 8192;

// A name as sent may be long; its digest keys it at a fixed size.
std::string pair_key(std::string_view username, std::string_view peer) {
  std::string key(peer);
  key += ' ';
  key += sha256_hex(username);
  return key;
}

}  // namespace

bool SignInThrottle::refuses(const Tallies& tallies, const std::string& key, Instant now) {
  const auto found = tallies.find(key);
  return found != tallies.end() && found->second.refused_until > now;
}

bool SignInThrottle::refused(std::string_view username, std::string_view peer, Instant now) {
  const auto pair = pair_key(username, peer);
  const std::lock_guard lock(mutex_);
  return refuses(addresses_, std::string(peer), now) || refuses(pairs_, pair, now);
}

void SignInThrottle::failed(std::string_view username, std::string_view peer, Instant now) {
  const auto pair = pair_key(username, peer);
  const std::lock_guard lock(mutex_);
  count(pairs_, pair, kFailuresPerName, now);
  count(addresses_, std::string(peer), kFailuresPerAddress, now);
}

void SignInThrottle::succeeded(std::string_view username, std::string_view peer) {
  const auto pair = pair_key(username, peer);
  const std::lock_guard lock(mutex_);
  pairs_.erase(pair);
}

void SignInThrottle::count(Tallies& tallies, const std::string& key, std::size_t limit, Instant now) {
  const auto window_start = now - kSignInWindow;
  if (tallies.size() >= kMaxTallies && !tallies.contains(key)) {
    std::erase_if(tallies, [&](const auto& entry) {
      const auto& [failures, refused_until] = entry.second;
      return refused_until <= now && (failures.empty() || failures.back() <= window_start);
    });
    if (tallies.size() >= kMaxTallies) return;
  }
  auto& tally = tallies[key];
  std::erase_if(tally.failures, [&](Instant at) { return at <= window_start; });
  tally.failures.push_back(now);
  if (tally.failures.size() >= limit) {
    tally.refused_until = now + kSignInWindow;
    tally.failures.clear();
  }
}

}  // namespace zel::auth
