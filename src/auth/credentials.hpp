#pragma once
// How staff secrets are stored: PINs as salted SHA-256, passwords as bcrypt of cost 12.
// bcrypt is slow on purpose; call it from the worker pool, never from an I/O thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace zel::auth {

// A new salt for a PIN: a new UUID text.
std::string new_pin_salt();

// Lower-case hex SHA-256 of the PIN's bytes followed by the salt's bytes.
std::string hash_pin(std::string_view pin, std::string_view salt);

// Whether the PIN hashes to the stored hash with the stored salt; compares in constant time.
bool pin_matches(std::string_view pin, std::string_view salt, std::string_view stored_hash);

// What every new password must have, in code points.
inline constexpr std::size_t kMinPasswordLength = 8;
// bcrypt reads no further: two passwords that differ past it would be the same password.
inline constexpr std::size_t kMaxPasswordBytes = 72;

// The one rule of new passwords. ApiError 400 unless the password can be stored and typed
// again: no NUL byte (bcrypt stops reading there, so "abc\0x" would sign in as "abc"), never
// empty, at least kMinPasswordLength code points and at most kMaxPasswordBytes bytes.
void check_password(std::string_view password);

// check_password, then bcrypt "$2b$" of cost 12 with a fresh 16-byte salt; ApiError 400 with
// the cause when hashing fails.
std::string hash_password(std::string_view password);

// False, never an error, when the stored text is not a bcrypt hash ($2a$, $2b$ or $2y$), or
// when the password holds a NUL byte.
// Every call spends the time of one bcrypt verification, a refusal of a text that is no
// hash (an empty one for an unknown account) included, so that no refusal is quicker.
bool verify_password(std::string_view password, std::string_view stored_hash);

// Lower-case hex SHA-256 of the bytes.
std::string sha256_hex(std::string_view bytes);

}  // namespace zel::auth
