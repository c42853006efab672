#pragma once

#include <filesystem>
#include <string>

#include "auth/user.hpp"
#include "common/clock.hpp"
#include "db/pool.hpp"
#include "hosted/local_verification.hpp"

namespace zel::setup {

struct FirstAdminRequest {
  std::string name;
  std::string username;
  std::string password;
  std::string email;  // the recovery address, verified beforehand
};

// Creates the installation's first account, an administrator, with its activity row, after
// checking the form and asking the hosted service (configured in the data folder), or without
// one the local stand-in, whether the address was verified. The first-run test is made again inside the transaction
// that inserts the account, so two requests at once cannot both create one. Throws ApiError for every refusal,
// db::DbError for a database failure.
auth::User create_first_admin(db::Pool& pool, const Clock& clock, const std::filesystem::path& data_dir,
                              hosted::LocalVerification& local, const FirstAdminRequest& request);

}  // namespace zel::setup
