/*
 * Answers the three e-mail verification functions from a map of addresses in memory. answer()
 * normalises the address once, so sending, checking and confirming use the same key. A sent code
 * is stored and logged, a correct check turns it into a verification time, and confirming only
 * reads that time. The public path takes mutex_ in each of those three methods; held() and
 * in_use() rely on the lock already being taken.
 */
#include "hosted/local_verification.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "common/api_error.hpp"
#include "common/log.hpp"
#include "common/random.hpp"
#include "common/same_bytes.hpp"
#include "common/text.hpp"
#include "common/text_bounds.hpp"
#include "hosted/backend_call.hpp"

namespace zel::hosted {
namespace {

using nlohmann::json;

const json kLocalOk = {{"ok", true}};

json local_refusal(std::string_view error) { return {{"ok", false}, {"error", std::string(error)}}; }

// A control character would let an address forge lines of the log it is written to.
bool has_control_byte(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    // Without the cast, bytes of accented letters would be negative where char is signed, and
    // would pass for control characters.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

}  // namespace

std::string_view function_name(VerificationFunction function) {
  switch (function) {
    case VerificationFunction::SendCode:
      return "send-verification-email";
    case VerificationFunction::VerifyCode:
      return "verify-email-code";
    case VerificationFunction::ConfirmRecent:
      return "confirm-email-verified-recent";
  }
  return {};
}

LocalVerification::LocalVerification(std::shared_ptr<const Clock> clock) : clock_(std::move(clock)) {}

json LocalVerification::answer(VerificationFunction function, const json& body) {
  const auto email = normalize_email(text_member(body, "email").value_or(""));
  if (function == VerificationFunction::SendCode) return send_code(email);
  if (function == VerificationFunction::VerifyCode) return check_code(email, text_member(body, "code").value_or(""));
  return confirm_recent(email);
}

json LocalVerification::send_code(const std::string& email) {
  if (code_point_count(email) > kMaxEmailText) {
    return local_refusal(fmt::format("texte trop long : email ({} caracteres au plus)", kMaxEmailText));
  }
  if (!looks_like_email(email) || has_control_byte(email)) return local_refusal("email invalide");
  // Padded to six digits, so 42 becomes "000042". Drawn before the lock, so a failing random
  // source leaves the records unchanged.
  auto code = fmt::format("{:06}", random_below(1'000'000));
  std::lock_guard lock(mutex_);
  const auto now = clock_->now();
  auto& address = held(email, now);
  // Comes before the record is changed: a refused request leaves the previous code valid.
  if (!codes_sent_.admit(email, now)) throw ApiError(429, kTooManyTries);
  address.code = std::move(code);
  address.code_expires = now + kLocalCodeLifetime;
  // Each new code gets its own five tries; an earlier verification of the address stays in force.
  address.wrong_codes = 0;
  // Under the lock, so that the last line written for an address names its valid code.
  logger()->warn("code de verification pour {} : {} (valable {} minutes)", email, address.code,
                 kLocalCodeLifetime.count());
  return kLocalOk;
}

json LocalVerification::check_code(const std::string& email, std::string_view code) {
  static constexpr std::string_view kRefused = "code invalide ou expire";
  std::lock_guard lock(mutex_);
  const auto found = addresses_.find(email);
  // An empty stored code must be refused here, or an empty submitted code would match one already
  // used or dropped. The refusals share one text, so the reply does not tell an unknown address
  // from a wrong code.
  if (found == addresses_.end() || found->second.code.empty()) return local_refusal(kRefused);
  auto& address = found->second;
  const auto now = clock_->now();
  // The end is exclusive: a code sent at 12:00 is refused from 12:10 on.
  if (now >= address.code_expires) {
    address.code.clear();
    return local_refusal(kRefused);
  }
  if (!same_bytes(code, address.code)) {
    // The fifth wrong try clears the code, so even the right one is refused afterwards.
    if (++address.wrong_codes >= kMaxWrongLocalCodes) address.code.clear();
    return local_refusal(kRefused);
  }
  address.code.clear();
  address.verified_at = now;
  return kLocalOk;
}

// Does not use up the verification: it can be confirmed repeatedly until the window ends.
json LocalVerification::confirm_recent(const std::string& email) const {
  std::lock_guard lock(mutex_);
  const auto found = addresses_.find(email);
  const bool recent = found != addresses_.end() && found->second.verified_at &&
                      clock_->now() < *found->second.verified_at + kLocalVerificationWindow;
  return recent ? kLocalOk : local_refusal("email non verifie");
}

bool LocalVerification::in_use(const Address& address, Instant now) const {
  return (!address.code.empty() && now < address.code_expires) ||
         (address.verified_at && now < *address.verified_at + kLocalVerificationWindow);
}

// Returns a reference into the map, valid while the entry stays; call with mutex_ held. An address
// already present is never refused for lack of room.
LocalVerification::Address& LocalVerification::held(const std::string& email, Instant now) {
  if (const auto found = addresses_.find(email); found != addresses_.end()) return found->second;
  if (addresses_.size() >= kMaxLocalAddresses) {
    // Idle records are swept only when the map is full: with 100 held and 3 idle, 97 remain and
    // the new address is the 98th.
    std::erase_if(addresses_, [&](const auto& entry) { return !in_use(entry.second, now); });
    if (addresses_.size() >= kMaxLocalAddresses) throw ApiError(429, kTooManyTries);
  }
  return addresses_.emplace(email, Address{}).first->second;
}

}  // namespace zel::hosted
