/*
 * Checks how session tokens are issued, decoded and accepted by a protected route. Most cases
 * build a token by hand: the header and payload texts are encoded, joined with a dot and signed
 * here with OpenSSL, so malformed content can still carry a correct signature. The token then goes
 * to decode_token together with a secret and an instant, or in an Authorization header to a
 * running server. The decoding tests need no server; the fixture near the end adds one, with its
 * database and movable clock, to check that the account behind a token still counts.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <chrono>

#include <fmt/format.h>

#include "auth/role.hpp"
#include "auth/tokens.hpp"
#include "support/server_fixture.hpp"

namespace zel {
namespace {

constexpr std::string_view kSecret = "un secret de test assez long pour HMAC";

// Collects bits in a buffer and emits a character for every six, without padding. The byte "M"
// (01001101) gives 010011, which is T, and leaves 01; filled up to 010000 this is Q, so the result
// is "TQ". Bits already emitted move up and may drop off the top of the buffer, which is harmless
// because the mask reads just the low six after shifting.
std::string base64url(std::string_view bytes) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (const char c : bytes) {
    buffer = (buffer << 8) | static_cast<unsigned char>(c);
    for (bits += 8; bits >= 6; bits -= 6) out += kAlphabet[(buffer >> (bits - 6)) & 0x3f];
  }
  // Two or four bits are left when the length is no multiple of three; they are filled up with
  // zeros on the right.
  if (bits > 0) out += kAlphabet[(buffer << (6 - bits)) & 0x3f];
  return out;
}

// The reverse of base64url: "TQ" gives 19 and 16, together twelve bits, of which the upper eight
// are "M" and the last four are dropped. The text must hold alphabet characters alone, since a
// failed find is not caught here.
std::string unbase64url(std::string_view text) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (const char c : text) {
    buffer = (buffer << 6) | static_cast<std::uint32_t>(kAlphabet.find(c));
    // Six bits are added before the test, and eight are taken off inside the shift, so the shift
    // uses the number of bits that remain.
    if ((bits += 6) >= 8) out += static_cast<char>((buffer >> (bits -= 8)) & 0xff);
  }
  return out;
}

// A token with exactly these header and payload texts, signed with the named digest
// ("HS256", "HS512") or unsigned ("none").
std::string forge(std::string_view header, std::string_view payload, std::string_view alg = "HS256",
                  std::string_view secret = kSecret) {
  const std::string input = base64url(header) + "." + base64url(payload);
  // An unsigned token keeps its second dot, followed by an empty signature.
  if (alg == "none") return input + ".";
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // The digest follows the alg argument and not the header text, so a test can make the two
  // disagree. The signature covers the encoded texts and the dot between them, not the raw JSON.
  HMAC(alg == "HS512" ? EVP_sha512() : EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(input.data()), input.size(), mac, &length);
  return input + "." + base64url(std::string_view(reinterpret_cast<const char*>(mac), length));
}

// The instant every token here is issued and checked at (2026-12-15T04:00:00Z).
constexpr std::int64_t kNow = 1'797'307'200;
const Instant kNowInstant{std::chrono::seconds(kNow)};

// The extra text lands just before the closing brace and must bring its own comma, as in ,"iat":1.
// Building the payload as text allows what a JSON object would not, such as the same member twice.
std::string claims_text(std::int64_t exp, std::string_view extra = "") {
  return fmt::format(R"({{"sub":"u1","role":"serveur","name":"Zoe","exp":{}{}}})", exp, extra);
}

// Spelled exactly as issue_token writes its header, which the wire form test relies on.
constexpr std::string_view kHs256 = R"({"typ":"JWT","alg":"HS256"})";

auth::User user_with_role(std::string role) {
  auth::User user;
  user.id = "u1";
  user.name = "Zoe";
  user.role = std::move(role);
  return user;
}

// The lifetime is 43,200 seconds (12 hours) for admin and gerant and 50,400 (14 hours) for any
// other text tried. "Admin" and an unknown role get the longer one, so the comparison is exact and
// an unknown text is no error.
TEST(SessionToken, LifetimeDependsOnTheRoleText) {
  const std::pair<const char*, std::uint64_t> cases[] = {
      {"admin", 43'200},        {"gerant", 43'200},  {"chef_cuisine", 50'400},
      {"chef_service", 50'400}, {"serveur", 50'400}, {"caissier", 50'400},
      {"livreur", 50'400},      {"Admin", 50'400},   {"inconnu", 50'400},
  };
  for (const auto& [role, lifetime] : cases) {
    // Issued 999 milliseconds into the second, yet the expiry counts from the whole second: the
    // fraction is dropped, not rounded up.
    const auto token = auth::issue_token(kSecret, user_with_role(role), kNowInstant + std::chrono::milliseconds(999));
    const auto claims = auth::decode_token(kSecret, token, kNowInstant);
    ASSERT_TRUE(claims) << role;
    EXPECT_EQ(claims->exp, kNow + lifetime) << role;
    EXPECT_EQ(claims->role, role);
  }
}

TEST(SessionToken, WireFormIsACompactJwtWithFixedMemberOrder) {
  const auto token = auth::issue_token(kSecret, user_with_role("serveur"), kNowInstant);
  const auto first = token.find('.');
  const auto second = token.find('.', first + 1);
  EXPECT_EQ(unbase64url(token.substr(0, first)), kHs256);
  // The payload lies between the two dots, which are left out of both slices.
  const auto payload = unbase64url(token.substr(first + 1, second - first - 1));
  // The check stops before the expiry's value, which depends on the role's lifetime.
  EXPECT_TRUE(payload.starts_with(R"({"sub":"u1","role":"serveur","name":"Zoe","exp":)")) << payload;
  EXPECT_EQ(token.find('='), std::string::npos);
}

TEST(SessionToken, DecodeAcceptsOnlyGenuineUnexpiredHs256Tokens) {
  const auto now = kNow;
  const auto valid = forge(kHs256, claims_text(now + 600));
  auto tampered = valid;
  // Picks B when the signature already ends in A, so the character changes whatever the signature
  // is.
  tampered.back() = tampered.back() == 'A' ? 'B' : 'A';
  const std::string header_none = R"({"typ":"JWT","alg":"none"})";

  // The payload cases are correctly signed, so what refuses them is their content. An expiry of
  // 9999999999 lies far ahead, which rules out expiry as the cause where a name is missing or a
  // type is wrong. The grace ends at exp + 60: with exp = now - 60 the token still passes, with
  // now - 61 it does not.
  const std::pair<std::string, bool> cases[] = {
      {valid, true},
      {forge(kHs256, claims_text(now - 30)), true},                                 // within the minute of grace
      {forge(kHs256, claims_text(now - 60)), true},                                 // its last second
      {forge(kHs256, claims_text(now - 61)), false},                                // expired
      {forge(kHs256, claims_text(now + 600, R"j(,"iat":1)j")), true},               // extra member
      {forge(kHs256, claims_text(now + 600, R"j(,"aud":"x")j")), false},            // audience
      {forge(kHs256, R"({"sub":"u1","role":"serveur","exp":9999999999})"), false},  // no name
      {forge(kHs256, claims_text(now + 600, R"j(,"sub":"u2")j")), false},           // member twice
      {forge(kHs256, R"({"sub":"u1","role":"serveur","name":"Zoe","exp":-5})"), false},
      {forge(kHs256, R"({"sub":"u1","role":"serveur","name":"Zoe","exp":9999999999.5})"), false},
      {forge(kHs256, R"({"sub":"u1","role":"serveur","name":"Zoe","exp":"9999999999"})"), false},
      {forge(kHs256, R"({"sub":1,"role":"serveur","name":"Zoe","exp":9999999999})"), false},
      {forge(kHs256, claims_text(now + 600), "HS256", "un autre secret"), false},
      {forge(R"({"typ":"JWT","alg":"HS512"})", claims_text(now + 600), "HS512"), false},
      {forge(header_none, claims_text(now + 600), "none"), false},
      {forge(header_none, claims_text(now + 600), "HS256"), false},
      {tampered, false},
      {valid.substr(0, valid.rfind('.')), false},
      {"", false},
      {"pas.un.jeton", false},
  };
  for (const auto& [token, accepted] : cases) {
    EXPECT_EQ(auth::decode_token(kSecret, token, kNowInstant).has_value(), accepted) << token;
  }
}

// The check is ours: a token passes only as it was issued, whatever decodes to the same bytes.
TEST(SessionToken, DecodeRefusesHeadersAndSignaturesWrittenOtherwise) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  const auto payload = claims_text(kNow + 600);
  const auto valid = forge(kHs256, payload);
  // The last of 43 characters carries four bits of the 32-byte signature and two unused ones.
  auto unused_bits = valid;
  // Flipping the lowest bit changes an unused one alone: E (index 4) becomes F (5), and both carry
  // the same upper four bits. The signature decodes to the same bytes but is written differently,
  // and must be refused.
  unused_bits.back() = kAlphabet[kAlphabet.find(valid.back()) ^ 1];
  // Signs whatever header text it is given, so the refusals below come from the header and not
  // from a bad signature.
  const auto signed_header = [&](std::string header_text) { return forge(header_text, payload); };
  // A header without typ is accepted, but alg must be there as the exact text HS256. Extra
  // characters before or after a valid token spoil it as well.
  const std::pair<std::string, bool> cases[] = {
      {valid, true},
      {signed_header(R"({"alg":"HS256"})"), true},
      {unused_bits, false},
      {valid + ".", false},
      {signed_header(R"(["HS256"])"), false},
      {signed_header(R"({"typ":"JWT"})"), false},
      {signed_header(R"({"alg":"hs256"})"), false},
      {signed_header(R"({"alg":256})"), false},
      {signed_header("pas du JSON"), false},
      {"!" + valid, false},
  };
  for (const auto& [token, accepted] : cases) {
    EXPECT_EQ(auth::decode_token(kSecret, token, kNowInstant).has_value(), accepted) << token;
  }
}

// A thread remembers the tokens it found signed: the memory must not stand for another secret
// or for a later instant.
TEST(SessionToken, ATokenAcceptedOnceIsJudgedAgainUnderAnotherSecretAndLater) {
  const auto token = forge(kHs256, claims_text(kNow + 600));
  // This first success is what puts the token into the thread's memory; the checks after it would
  // prove little without it.
  ASSERT_TRUE(auth::decode_token(kSecret, token, kNowInstant));
  EXPECT_FALSE(auth::decode_token("un autre secret", token, kNowInstant));
  // The expiry is kNow + 600 and the grace adds 60, so 660 is the last second that passes and 661
  // the first that fails.
  EXPECT_TRUE(auth::decode_token(kSecret, token, kNowInstant + std::chrono::seconds(660)));
  EXPECT_FALSE(auth::decode_token(kSecret, token, kNowInstant + std::chrono::seconds(661)));
  // Many other tokens later, the first is still judged the same.
  for (int n = 0; n < 40; ++n) {
    // Each n gives another expiry and so a different token, none of them expired at kNow.
    EXPECT_TRUE(auth::decode_token(kSecret, forge(kHs256, claims_text(kNow + n)), kNowInstant)) << n;
  }
  EXPECT_TRUE(auth::decode_token(kSecret, token, kNowInstant));
  EXPECT_FALSE(auth::decode_token("un autre secret", token, kNowInstant));
}

TEST(SessionToken, RoleInComparesExactText) {
  using auth::Role;
  EXPECT_TRUE(auth::role_in("admin", {Role::Admin}));
  EXPECT_FALSE(auth::role_in("Admin", {Role::Admin}));
  EXPECT_FALSE(auth::role_in("admin ", {Role::Admin}));
  // An empty list of roles admits nobody.
  EXPECT_FALSE(auth::role_in("admin", {}));
  EXPECT_TRUE(auth::role_in("caissier", {Role::Serveur, Role::Caissier}));
}

TEST(RoleText, ParseIsExact) {
  // Each role's text must parse back to the same role.
  for (const auto role : auth::kAllRoles) EXPECT_EQ(auth::parse_role(auth::role_text(role)), role);
  EXPECT_EQ(auth::parse_role("livreur"), auth::Role::Livreur);
  for (const char* text : {"Admin", " admin", "admin ", "", "ADMIN", "serveurs"}) {
    EXPECT_FALSE(auth::parse_role(text)) << text;
  }
  // The refused text is repeated unchanged: its leading space follows the message's own, hence two
  // spaces.
  EXPECT_EQ(auth::unknown_role_message(" admin"), "role inconnu:  admin");
  EXPECT_EQ(auth::unknown_role_message(""), "role inconnu: ");
}

// authenticate, seen through an admin-only route.
class Authenticate : public test::ServerFixture {
 protected:
  // Starting the server's clock at kNowInstant lets expiries written relative to kNow mean the
  // same on the server as in the tests above.
  Authenticate() : ServerFixture(kNowInstant) {}

  unsigned status_with(const std::string& authorization) {
    return client.get("/api/users", {{"authorization", authorization}}).status;
  }
  // Signed with the server's own secret, so the signature holds and a refusal must come from the
  // claims or the account.
  std::string forged_for(const std::string& id, const std::string& role, std::int64_t exp) {
    return forge(kHs256, fmt::format(R"({{"sub":"{}","role":"{}","name":"Ada","exp":{}}})", id, role, exp), "HS256",
                 *server.state().jwt_secret);
  }

  // Declaration order matters: the token is issued for the account created in the line before.
  // Both run after the base fixture is built, when state() is ready.
  std::string admin = test::add_staff(state(), {.name = "Ada", .role = "admin"});
  std::string token = test::token_for(state(), admin);
};

TEST_F(Authenticate, AuthorizationHeaderMustBeExactlyBearerAndAToken) {
  // The scheme is case-sensitive and followed by exactly one space. A missing token, another
  // scheme or a stray non-ASCII byte at the end gives 401.
  const std::pair<std::string, unsigned> cases[] = {
      {"Bearer " + token, 200}, {"bearer " + token, 401},  {"Bearer" + token, 401}, {"Bearer", 401},
      {"Bearer ", 401},         {"Bearer  " + token, 401}, {"Basic " + token, 401}, {"Bearer " + token + "\x80", 401},
  };
  for (const auto& [value, status] : cases) {
    EXPECT_EQ(status_with(value), status) << value;
  }
  const auto none = client.get("/api/users");
  EXPECT_EQ(none.status, 401u);
  EXPECT_EQ(none.body, R"({"error":"non autorise"})");
}

TEST_F(Authenticate, ExpiryIsCheckedWithAMinuteOfGrace) {
  EXPECT_EQ(status_with("Bearer " + forged_for(admin, "admin", kNow - 30)), 200u);
  EXPECT_EQ(status_with("Bearer " + forged_for(admin, "admin", kNow - 61)), 401u);
}

TEST_F(Authenticate, AnIssuedTokenLapsesOnTheServersClock) {
  // An admin's lifetime plus the minute of grace is the last second that passes; one second more
  // ends the token.
  clock->advance(std::chrono::seconds(auth::kManagementTokenLifetime + 60));
  EXPECT_EQ(status_with("Bearer " + token), 200u);
  clock->advance(std::chrono::seconds(1));
  EXPECT_EQ(status_with("Bearer " + token), 401u);
}

// The account is looked up again on each request, so one unchanged token is refused, accepted and
// refused again as its row changes.
TEST_F(Authenticate, TokenNeedsAnActiveAccountThatStillHoldsItsRole) {
  const auto& state = server.state();
  test::run_sql(state, "UPDATE users SET active = 0 WHERE id = ?", admin);
  EXPECT_EQ(status_with("Bearer " + token), 401u);
  test::run_sql(state, "UPDATE users SET active = 1 WHERE id = ?", admin);
  EXPECT_EQ(status_with("Bearer " + token), 200u);

  // A role changed after the sign-in ends the session, whichever way it changed.
  test::run_sql(state, "UPDATE users SET role = 'gerant' WHERE id = ?", admin);
  EXPECT_EQ(status_with("Bearer " + token), 401u);
  // The role is put back first, so the next refusals are due to the forged claims and not to the
  // changed account.
  test::run_sql(state, "UPDATE users SET role = 'admin' WHERE id = ?", admin);

  // A role text that differs only in letter case names no account's role.
  EXPECT_EQ(status_with("Bearer " + forged_for(admin, "Admin", kNow + 600)), 401u);
  EXPECT_EQ(status_with("Bearer " + forged_for("nobody", "admin", kNow + 600)), 401u);

  // A deleted account is refused like an inactive one, although the token itself has not expired.
  test::run_sql(state, "DELETE FROM users WHERE id = ?", admin);
  EXPECT_EQ(status_with("Bearer " + token), 401u);
}

}  // namespace
}  // namespace zel
