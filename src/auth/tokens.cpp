#include "auth/tokens.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "auth/role.hpp"
#include "common/api_error.hpp"
#include "common/same_bytes.hpp"
#include "http/readers.hpp"
#include "platform/digest.hpp"

namespace zel::auth {
namespace {

constexpr std::string_view kHeader = R"({"typ":"JWT","alg":"HS256"})";
constexpr std::int64_t kExpiryLeeway = 60;
constexpr std::string_view kBase64Url = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string base64url_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (const char c : bytes) {
    buffer = (buffer << 8) | static_cast<unsigned char>(c);
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kBase64Url[(buffer >> bits) & 0x3f];
    }
  }
  if (bits > 0) out += kBase64Url[(buffer << (6 - bits)) & 0x3f];
  return out;
}

std::optional<std::string> base64url_decode(std::string_view text) {
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (const char c : text) {
    const auto value = kBase64Url.find(c);
    if (value == std::string_view::npos) return std::nullopt;
    buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xff);
    }
  }
  return out;
}

std::int64_t unix_seconds(Instant instant) {
  return std::chrono::floor<std::chrono::seconds>(instant).time_since_epoch().count();
}

// The signature's text, as it ends a token.
std::string signature_of(std::string_view secret, std::string_view signing_input) {
  const auto mac = platform::hmac_sha256(secret, signing_input);
  if (!mac) throw ApiError::bad_request("signature HMAC-SHA-256 impossible");
  return base64url_encode(std::string_view(reinterpret_cast<const char*>(mac->data()), mac->size()));
}

// A header that names HS256, and the signature of that header and the payload in its exact text:
// a signature written otherwise, even one decoding to the same bytes, is refused.
bool signature_verifies(std::string_view secret, std::string_view token, std::size_t second_dot) {
  const auto header_text = base64url_decode(token.substr(0, token.find('.')));
  if (!header_text) return false;
  const auto header = nlohmann::json::parse(*header_text, nullptr, false);
  const auto alg = header.is_object() ? header.find("alg") : header.end();
  if (alg == header.end() || *alg != "HS256") return false;
  try {
    return same_bytes(signature_of(secret, token.substr(0, second_dot)), token.substr(second_dot + 1));
  } catch (const ApiError&) {
    return false;
  }
}

// The payload as we sign it. An audience, even null, is refused; since an array would have to
// give one too, only objects pass.
struct ClaimsPayload {
  std::string sub;
  std::string role;
  std::string name;
  std::int64_t exp = 0;
  http::Patch<nlohmann::json> aud;

  static constexpr auto record =
      http::record("ClaimsPayload", http::member("sub", &ClaimsPayload::sub),
                   http::member("role", &ClaimsPayload::role), http::member("name", &ClaimsPayload::name),
                   http::member("exp", &ClaimsPayload::exp), http::member("aud", &ClaimsPayload::aud));
};

std::optional<Claims> read_claims(std::string_view payload_text) {
  auto payload = http::read_record_text<ClaimsPayload>(payload_text);
  if (!payload || payload->aud.present || payload->exp < 0) return std::nullopt;
  return Claims{std::move(payload->sub), std::move(payload->role), std::move(payload->name),
                static_cast<std::uint64_t>(payload->exp)};
}

// The claims of a token signed with the secret, whatever its expiry.
std::optional<Claims> signed_claims(std::string_view secret, std::string_view token) {
  const auto first = token.find('.');
  const auto second = first == std::string_view::npos ? first : token.find('.', first + 1);
  if (second == std::string_view::npos || !signature_verifies(secret, token, second)) return std::nullopt;
  const auto payload = base64url_decode(token.substr(first + 1, second - first - 1));
  if (!payload) return std::nullopt;
  return read_claims(*payload);
}

constexpr std::size_t kSignedTokensKept = 16;

// The tokens a thread last found signed, with their claims: a device sends its token with every
// request, and checking a signature costs more than a short request's own work. The secret is
// part of the key, both compared in constant time so that a guess learns nothing of a kept
// token; the expiry is judged again at every use.
class SignedTokens {
 public:
  const Claims* find(std::string_view secret, std::string_view token) const {
    for (std::size_t i = 0; i < kept_; ++i) {
      const bool same = same_bytes(entries_[i].token, token) & same_bytes(entries_[i].secret, secret);
      if (same) return &entries_[i].claims;
    }
    return nullptr;
  }

  void keep(std::string_view secret, std::string_view token, const Claims& claims) {
    entries_[next_] = {std::string(secret), std::string(token), claims};
    next_ = (next_ + 1) % kSignedTokensKept;
    kept_ = std::max(kept_, next_ == 0 ? kSignedTokensKept : next_);
  }

 private:
  struct Entry {
    std::string secret;
    std::string token;
    Claims claims;
  };
  std::array<Entry, kSignedTokensKept> entries_;
  std::size_t next_ = 0;
  std::size_t kept_ = 0;
};

SignedTokens& signed_tokens_of_this_thread() {
  thread_local SignedTokens tokens;
  return tokens;
}

}  // namespace

std::string issue_token(std::string_view secret, const User& user, Instant now) {
  const auto role = parse_role(user.role);
  const bool management = role == Role::Admin || role == Role::Gerant;
  const auto lifetime = management ? kManagementTokenLifetime : kStaffTokenLifetime;

  nlohmann::ordered_json claims;
  claims["sub"] = user.id;
  claims["role"] = user.role;
  claims["name"] = user.name;
  claims["exp"] = static_cast<std::uint64_t>(unix_seconds(now)) + lifetime;

  std::string signing_input = base64url_encode(kHeader);
  signing_input += '.';
  try {
    signing_input += base64url_encode(claims.dump());
  } catch (const nlohmann::json::exception& e) {
    throw ApiError::bad_request(e.what());
  }
  return signing_input + '.' + signature_of(secret, signing_input);
}

std::optional<Claims> decode_token(std::string_view secret, std::string_view token, Instant now) {
  auto& known = signed_tokens_of_this_thread();
  std::optional<Claims> claims;
  if (const auto* found = known.find(secret, token)) {
    claims = *found;
  } else {
    claims = signed_claims(secret, token);
    if (claims) known.keep(secret, token, *claims);
  }
  if (!claims) return std::nullopt;
  const auto exp = static_cast<std::int64_t>(std::min<std::uint64_t>(claims->exp, INT64_MAX));
  if (exp < unix_seconds(now) - kExpiryLeeway) return std::nullopt;
  return claims;
}

}  // namespace zel::auth
