#pragma once
// The e-mail verification of an installation that has no hosted service: its three functions
// are answered here, in memory, as the service would answer them. The code cannot be e-mailed,
// so it goes to the log and the console, which belong to the machine's owner (the first
// administrator can only be created from the machine itself). Nothing is kept on disk: a
// restart forgets every code and verification.

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "common/rate_limit.hpp"

namespace zel::hosted {

enum class VerificationFunction {
  SendCode,       // "send-verification-email"
  VerifyCode,     // "verify-email-code"
  ConfirmRecent,  // "confirm-email-verified-recent"
};

// The hosted function's name.
std::string_view function_name(VerificationFunction function);

inline constexpr std::chrono::minutes kLocalCodeLifetime{10};
inline constexpr int kMaxWrongLocalCodes = 5;
inline constexpr std::chrono::minutes kLocalVerificationWindow{30};
inline constexpr std::size_t kMaxLocalAddresses = 100;
inline constexpr std::size_t kMaxLocalCodesPerAddress = 5;

class LocalVerification {
 public:
  explicit LocalVerification(std::shared_ptr<const Clock> clock);

  // The reply to the body ("email", and "code" for a check): {"ok": true}, or {"ok": false,
  // "error": why}. Addresses are compared trimmed and lower-cased.
  // - SendCode: a new six-digit code for the address, replacing its previous one, valid 10
  //   minutes; written once to the log (warning), whose sinks include the console, never into
  //   the reply. At most 5 codes an address in any 10 minutes.
  // - VerifyCode: the right code marks the address verified now and is used up; the fifth
  //   wrong code drops it.
  // - ConfirmRecent: yes when the address was verified within the last 30 minutes.
  // At most 100 addresses are held. One with a valid code or a recent verification is never
  // dropped for a new one: the others make room, and when none does the new one is refused.
  // Throws ApiError 429 kTooManyTries for a code past its address's limit or an address with no
  // room, std::runtime_error when the random source fails.
  nlohmann::json answer(VerificationFunction function, const nlohmann::json& body);

 private:
  struct Address {
    std::string code;  // empty when none is pending
    Instant code_expires;
    int wrong_codes = 0;
    std::optional<Instant> verified_at;
  };

  nlohmann::json send_code(const std::string& email);
  nlohmann::json check_code(const std::string& email, std::string_view code);
  nlohmann::json confirm_recent(const std::string& email) const;
  bool in_use(const Address& address, Instant now) const;
  Address& held(const std::string& email, Instant now);  // the address's record, made room for when new

  std::shared_ptr<const Clock> clock_;
  mutable std::mutex mutex_;
  std::map<std::string, Address, std::less<>> addresses_;
  // Apart from the addresses, so that an address dropped once idle keeps its count.
  RateLimit codes_sent_{kMaxLocalCodesPerAddress, kLocalCodeLifetime};
};

}  // namespace zel::hosted
