#pragma once
// The local recovery code as the API uses it: its status, its regeneration, and the recovery
// of the admin accounts with it. Every write of the settings row reads, changes and writes
// it back in one writing transaction; a read that fails abandons the write.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "activity/activity.hpp"
#include "db/pool.hpp"
#include "settings/store.hpp"

namespace zel::recovery {

struct RecoveryStatus {
  bool exists = false;
  std::optional<std::string> created_at;

  nlohmann::ordered_json to_json() const;
};

// From the stored document; one that cannot be read counts as empty.
RecoveryStatus recovery_status(db::Pool& pool);

// Replaces the code, with the activity row `audit`, and answers the new one, shown this once.
// Throws as SettingsStore::update.
std::string regenerate_recovery_code(settings::SettingsStore& store, const activity::ActivityEntry& audit);

struct LocalRecovery {
  std::string temp_password;  // now the password of every admin account
  std::string new_code;       // the code that replaces the one used
};

// Checks the code, then sets a new random password on every admin account, replaces the code
// and writes the activity row `audit`, all in one transaction: of two recoveries with one code
// only the first succeeds, and a failure leaves the accounts and the code as they were.
// ApiError 400 "aucun code de recuperation configure" or "code invalide", or as
// SettingsStore::update; db::DbError.
LocalRecovery recover_with_local_code(settings::SettingsStore& store, std::string_view code,
                                      const activity::ActivityEntry& audit);

}  // namespace zel::recovery
