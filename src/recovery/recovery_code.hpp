#pragma once
// The local recovery code: 24 random characters in four groups. Only its hash is kept, in the
// "security" section of the settings document as stored.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "settings/store.hpp"

namespace zel::recovery {

inline constexpr std::string_view kCodeAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

// "XXXXXX-XXXXXX-XXXXXX-XXXXXX" over the alphabet, from the system's secure random source.
std::string generate_recovery_code();
// The ASCII letters and digits of the text, letters in capitals; everything else dropped.
std::string normalize_recovery_code(std::string_view text);
// Lower-case hex SHA-256 of the normalised code.
std::string hash_recovery_code(std::string_view text);

// True when "security" holds a `recovery_code_hash` that is a JSON string (even empty).
bool has_recovery_code_hash(const nlohmann::json& document);
// Replaces the "security" section by the hash and the current time; a document that is not
// an object becomes one.
void set_recovery_section(nlohmann::json& document, const std::string& hash, const Clock& clock);

// At start-up: stores the hash of a new code that nobody is shown, unless a hash is stored.
// A stored document that cannot be read is left as it is and the error logged: the start-up
// goes on with the default settings. Throws db::DbError.
void ensure_recovery_code(settings::SettingsStore& store);

}  // namespace zel::recovery
