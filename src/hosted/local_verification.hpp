#pragma once
// The e-mail verification of an installation that has no hosted service: its three functions
// are answered here, in memory, as the service would answer them. The code cannot be e-mailed,
// so it goes to the log and the console, which belong to the machine's owner (the first
// administrator can only be created from the machine itself). Nothing is kept on disk: a
// restart forgets every code and verification.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"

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
inline constexpr std::size_t kMaxLocalAddressLength = 254;

class LocalVerification {
 public:
  explicit LocalVerification(std::shared_ptr<const Clock> clock);

  // The reply to the body ("email", and "code" for a check): {"ok": true}, or {"ok": false,
  // "error": why}. Addresses are compared trimmed and lower-cased.
  // - SendCode: a new six-digit code for the address, replacing its previous one, valid 10
  //   minutes; written to the log (warning) and to standard error, never into the reply.
  // - VerifyCode: the right code marks the address verified now and is used up; the fifth
  //   wrong code drops it.
  // - ConfirmRecent: yes when the address was verified within the last 30 minutes.
  // At most 100 addresses are held; a new one drops the one least recently given a code or
  // verified. Throws std::runtime_error when the random source fails.
  nlohmann::json answer(VerificationFunction function, const nlohmann::json& body);

 private:
  struct Address {
    std::string code;  // empty when none is pending
    Instant code_expires;
    int wrong_codes = 0;
    std::optional<Instant> verified_at;
    std::uint64_t last_use = 0;
  };

  nlohmann::json send_code(const std::string& email);
  nlohmann::json check_code(const std::string& email, std::string_view code);
  nlohmann::json confirm_recent(const std::string& email) const;
  Address& held(const std::string& email);  // the address's record, made room for when new

  std::shared_ptr<const Clock> clock_;
  mutable std::mutex mutex_;
  std::map<std::string, Address, std::less<>> addresses_;
  std::uint64_t uses_ = 0;
};

}  // namespace zel::hosted
