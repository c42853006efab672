#include "setup/first_admin.hpp"

#include "api/error.hpp"
#include "auth/credentials.hpp"
#include "common/clock.hpp"
#include "common/ids.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"
#include "onboarding/text.hpp"
#include "setup/first_run.hpp"
#include "setup/recovery_email.hpp"

namespace zel::setup {
namespace {

constexpr const char* kInsertAdmin =
    "INSERT INTO users (id, name, role, username, password_hash, active, created_at, recovery_email, "
    "recovery_email_verified_at) VALUES (?, ?, 'admin', ?, ?, 1, ?, ?, ?)";
constexpr const char* kReadBack = "SELECT * FROM users WHERE id = ?";
constexpr std::size_t kMinPasswordLength = 8;

}  // namespace

auth::User create_first_admin(const AppState& state, const FirstAdminRequest& request) {
  {
    auto connection = state.pool->acquire();
    require_first_run(connection.db());
  }
  const auto name = onboarding::trim_white_space(request.name);
  const auto username = onboarding::trim_white_space(request.username);
  if (name.empty() || username.empty()) throw api::ApiError::bad_request("nom et identifiant requis");
  if (onboarding::code_point_count(request.password) < kMinPasswordLength) {
    throw api::ApiError::bad_request("le mot de passe doit contenir au moins 8 caracteres");
  }
  const auto email = onboarding::normalize_email(request.email);
  if (email.find('@') == std::string::npos) throw api::ApiError::bad_request("email de recuperation requis");
  require_verified_recently(state.data_dir, email);

  const auto id = new_id();
  const auto now = now_rfc3339(*state.clock);
  std::string password_hash;
  try {
    password_hash = auth::hash_password(request.password);
  } catch (const auth::PasswordHashError& e) {
    throw api::ApiError::bad_request(e.what());
  }

  auto transaction = db::Transaction::write(*state.pool);
  require_first_run(transaction.db());
  db::exec(transaction.db(), kInsertAdmin, id, name, username, password_hash, now, email, now);
  auto user = db::query_one(transaction.db(), kReadBack, auth::User::from_row, id);
  transaction.commit();
  return user;
}

}  // namespace zel::setup
