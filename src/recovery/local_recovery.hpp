#pragma once
// The local recovery code as the API uses it: its status, its regeneration, and the recovery
// of the admin accounts with it. Every write of the settings row reads, changes and writes
// it back in one writing transaction; a read that fails abandons the write.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "db/pool.hpp"

namespace zel::recovery {

struct RecoveryStatus {
  bool exists = false;
  std::optional<std::string> created_at;

  nlohmann::ordered_json to_json() const;
};

// From the stored document; one that cannot be read counts as empty.
RecoveryStatus recovery_status(db::Pool& pool);

// Replaces the code and answers the new one, shown this once. Throws db::DbError.
std::string regenerate_recovery_code(db::Pool& pool, const Clock& clock);

// A refused recovery; what() is the answer's message.
struct RecoveryRefused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct LocalRecovery {
  std::string temp_password;  // now the password of every admin account
  std::string new_code;       // the code that replaces the one used
};

// Checks the code, then sets a new random password on every admin account and replaces the
// code, both in one transaction: of two recoveries with one code only the first succeeds, and
// a failure leaves the accounts and the code as they were. RecoveryRefused: "aucun code de
// recuperation configure" or "code invalide"; db::DbError, auth::PasswordHashError.
LocalRecovery recover_with_local_code(db::Pool& pool, const Clock& clock, std::string_view code);

}  // namespace zel::recovery
