/*
 * Answers whether a recovery code is stored, replaces it, and trades a valid code for a new admin
 * password. The settings document holds the code's hash and date, and both changing functions go
 * through SettingsStore::update, so the document, the accounts and the activity row change
 * together. Plain codes and passwords leave only in the return values, once the update has gone
 * through.
 */
#include "recovery/local_recovery.hpp"

#include <array>

#include "auth/credentials.hpp"
#include "auth/user_store.hpp"
#include "common/api_error.hpp"
#include "common/or_null.hpp"
#include "common/random.hpp"
#include "db/error.hpp"
#include "db/write.hpp"
#include "recovery/recovery_code.hpp"
#include "settings/lookup.hpp"

namespace zel::recovery {
namespace {

constexpr std::size_t kTempPasswordLength = 16;

// Drawn from the code's alphabet, which has no look-alikes and whose 32 characters a byte's
// low five bits pick uniformly.
std::string new_temp_password() {
  static_assert(kCodeAlphabet.size() == 32);
  std::array<unsigned char, kTempPasswordLength> draws{};
  random_bytes(draws);
  std::string password;
  // The mask keeps 0 to 31: a byte of 37 gives 5, the letter F.
  for (const auto draw : draws) password += kCodeAlphabet[draw & 31];
  return password;
}

// Refuses unless the document holds a code whose hash is the presented code's.
void check_code(const nlohmann::json& document, std::string_view code) {
  const auto& stored = settings::setting_at(document, {"security", "recovery_code_hash"});
  // The type is tested first because get<std::string>() throws on other JSON types. It also
  // separates "no code set" from "wrong code" in the answer.
  if (!stored.is_string()) throw ApiError::bad_request("aucun code de recuperation configure");
  if (stored.get<std::string>() != hash_recovery_code(code)) throw ApiError::bad_request("code invalide");
}

// An unreadable or unavailable document counts as empty.
nlohmann::json stored_document_or_empty(db::Pool& pool) {
  try {
    auto connection = pool.acquire();
    return settings::read_stored_settings(connection.db()).value_or(nlohmann::json::object());
  } catch (const db::DbError&) {
    return nlohmann::json::object();
  }
}

}  // namespace

nlohmann::ordered_json RecoveryStatus::to_json() const {
  nlohmann::ordered_json out;
  out["exists"] = exists;
  out["created_at"] = or_null<nlohmann::ordered_json>(created_at);
  return out;
}

RecoveryStatus recovery_status(db::Pool& pool) {
  const auto document = stored_document_or_empty(pool);
  const auto& created_at = settings::setting_at(document, {"security", "recovery_code_created_at"});
  RecoveryStatus status;
  // The two members are read independently: a hash without a text date gives exists true and
  // created_at null.
  status.exists = has_recovery_code_hash(document);
  if (created_at.is_string()) status.created_at = created_at.get<std::string>();
  return status;
}

std::string regenerate_recovery_code(settings::SettingsStore& store, const activity::ActivityEntry& audit) {
  auto code = generate_recovery_code();
  store.update([&](db::Write& write, nlohmann::json& document) {
    // Only the hash enters the document, so a lost code cannot be read back, just replaced.
    set_recovery_section(document, hash_recovery_code(code), store.clock());
    activity::log_activity(write, store.clock(), audit);
    return true;
  });
  return code;
}

LocalRecovery recover_with_local_code(settings::SettingsStore& store, std::string_view code,
                                      const activity::ActivityEntry& audit) {
  // A wrong code is refused before any bcrypt work; the check is repeated under the lock.
  check_code(stored_document_or_empty(store.pool()), code);
  LocalRecovery result{new_temp_password(), generate_recovery_code()};
  // Hashed out here so that the transaction below does not wait for it.
  const auto password_hash = auth::hash_password(result.temp_password);

  store.update([&](db::Write& write, nlohmann::json& document) {
    // Two requests with the same code can both pass the first check. The second to arrive here
    // finds the hash already replaced and is refused before it touches the accounts.
    check_code(document, code);
    auth::set_admin_password_hash(write.db(), password_hash);
    set_recovery_section(document, hash_recovery_code(result.new_code), store.clock());
    activity::log_activity(write, store.clock(), audit);
    return true;
  });
  return result;
}

}  // namespace zel::recovery
