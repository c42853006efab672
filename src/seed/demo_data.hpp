#pragma once
// The demonstration restaurant that fills a blank installation: staff accounts, three zones
// of tables, a menu with a dish of the day, stock items and five orders at successive stages
// of service, one of them paid.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "db/pool.hpp"

namespace zel::db {
class Database;
}

namespace zel::seed {

inline constexpr const char* kNotBlankInstallation =
    "un restaurant est deja configure \u2014 les donnees de demonstration ne peuvent etre generees que sur une "
    "installation vierge";

// An account made by the seeding, with the secret it was given (returned once, never stored).
struct DemoAccount {
  std::string id;
  std::string name;
  std::string role;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::string> pin;

  nlohmann::ordered_json to_json() const;
};

// No restaurant, order, dish, table or staff account other than administrators. Throws db::DbError.
bool is_blank_installation(db::Database& db);

// Writes the whole data set in one write transaction, after every secret has been hashed, so a
// failure leaves nothing behind. The "Admin" account is made only when no administrator exists.
// Throws ApiError 400 kNotBlankInstallation when the installation is not blank (checked
// inside the transaction) or when hashing fails, db::DbError.
std::vector<DemoAccount> seed_demo_data(db::Pool& pool, const Clock& clock);

}  // namespace zel::seed
