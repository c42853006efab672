#pragma once
// The password of the administrator accounts, as the support recovery resets it.

#include <string_view>

#include "activity/activity.hpp"
#include "db/pool.hpp"

namespace zel::recovery {

// Hashes the password (ApiError 400 from the password rule or the hashing), then gives it to
// every admin account, lifting their PIN lock, with the activity row `audit`, in one write
// transaction. No admin account at all is not an error. Throws db::DbError.
void reset_admin_password(db::Pool& pool, const Clock& clock, std::string_view password,
                          const activity::ActivityEntry& audit);

}  // namespace zel::recovery
