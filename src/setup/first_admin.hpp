#pragma once

#include <string>

#include "app/app_state.hpp"
#include "auth/user.hpp"

namespace zel::setup {

struct FirstAdminRequest {
  std::string name;
  std::string username;
  std::string password;
  std::string email;  // the recovery address, verified beforehand through the hosted service
};

// Creates the installation's first account, an administrator, after checking the form and
// asking the hosted service whether the address was verified. The first-run test is made
// again inside the transaction that inserts the account, so two requests at once cannot both
// create one. Throws api::ApiError for every refusal, db::DbError for a database failure.
auth::User create_first_admin(const AppState& state, const FirstAdminRequest& request);

}  // namespace zel::setup
