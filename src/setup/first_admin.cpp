/*
 * Creates the first administrator in three stages: a quick first-run test, checks on the form and
 * on the verified address, then one write transaction. The quick test turns late callers away
 * before any hashing or hosted call. The slow work, the verification and the password hash, is
 * done before the transaction opens, so the write holds only database steps.
 */
#include "setup/first_admin.hpp"

#include "activity/activity.hpp"
#include "auth/credentials.hpp"
#include "auth/user_store.hpp"
#include "common/api_error.hpp"
#include "common/clock.hpp"
#include "common/ids.hpp"
#include "common/text.hpp"
#include "db/error.hpp"
#include "db/write.hpp"
#include "setup/first_run.hpp"
#include "setup/recovery_email.hpp"

namespace zel::setup {

auth::User create_first_admin(db::Pool& pool, const Clock& clock, const std::filesystem::path& data_dir,
                              hosted::LocalVerification& local, const FirstAdminRequest& request) {
  {
    // The inner block gives the connection back before the slow checks and before db::write draws
    // on the same pool; held longer, it would be tied up for nothing.
    auto connection = pool.acquire();
    require_first_run(connection.db());
  }
  const auto name = trim_white_space(request.name);
  const auto username = trim_white_space(request.username);
  if (name.empty() || username.empty()) throw ApiError::bad_request("nom et identifiant requis");
  // The password goes on exactly as typed, since trimming it would change what the user must enter
  // later.
  auth::check_password(request.password);
  const auto email = normalize_email(request.email);
  if (!looks_like_email(email)) throw ApiError::bad_request("email de recuperation requis");
  require_verified_recently(data_dir, local, email);

  const auto now = now_rfc3339(clock);
  const auth::NewUser admin{.id = new_id(),
                            .name = name,
                            .role = "admin",
                            .username = username,
                            .password_hash = auth::hash_password(request.password),
                            .created_at = now,
                            .recovery_email = email,
                            .recovery_email_verified_at = now};

  return db::write(pool, [&](db::Write& write) {
    require_first_run(write.db());
    auth::insert_user(write.db(), admin);
    // The account is read back so the caller gets the row as stored; a missing row throws inside
    // the write.
    auto user = auth::find_user(write.db(), admin.id);
    if (!user) throw db::DbError::no_rows();
    activity::log_activity(write, clock, {.user_id = user->id, .action = "auth.first_admin_created", .module = "auth"});
    return std::move(*user);
  });
}

}  // namespace zel::setup
