/*
 * Decides which alerts of one type to create and which to resolve, using the alert's title as its
 * identity. A rule calls open_titles first and hands the result to the helpers that raise and
 * resolve. A failed read travels through them as an empty optional, which is different from an
 * empty set.
 */
#include "alerts/rules.hpp"

#include <chrono>

#include "alerts/status.hpp"
#include "common/log.hpp"
#include "db/error.hpp"
#include "db/statement.hpp"
#include "settings/json_text.hpp"

namespace zel::alerts::rules {
namespace {

// Open as the status index reads it: alerts pile up resolved, a pass reads only the open ones.
constexpr const char* kOpenTitles =
    "SELECT DISTINCT title FROM smart_alerts WHERE alert_type = ? AND status IN " ZEL_ALERT_OPEN_STATUSES;
constexpr std::int64_t kMicrosecondsPerMinute = 60'000'000;

}  // namespace

std::optional<std::set<std::string>> open_titles(const events::Env& env, std::string_view alert_type) {
  try {
    auto connection = env.pool.acquire();
    const auto titles = db::query_all(connection.db(), kOpenTitles, db::column<std::string>("title"), alert_type);
    return std::set<std::string>(titles.begin(), titles.end());
  } catch (const db::DbError& e) {
    logger()->warn("alertes {}: lecture des alertes ouvertes impossible: {}", alert_type, e.what());
    return std::nullopt;
  }
}

void raise(const events::Env& env, const std::optional<std::set<std::string>>& open, const NewAlert& alert) {
  // With no known titles the alert still goes to create_alert: a failed read must not silence a
  // rule.
  if (open && open->contains(alert.title)) return;
  create_alert(env, alert);
}

void resolve_all_but(const events::Env& env, std::string_view alert_type,
                     const std::optional<std::set<std::string>>& open, const std::set<std::string>& keep) {
  if (!open) return;
  for (const auto& title : *open) {
    if (!keep.contains(title)) resolve_alert(env, std::string(alert_type), title);
  }
}

std::int64_t minutes_setting(const nlohmann::json& value, std::int64_t fallback) {
  const auto minutes = settings::as_i64(value);
  std::int64_t span = 0;
  // The product is tested here so that older_than can multiply without overflow: 153722867280
  // minutes still fit, 153722867281 give the fallback. Zero and negative minutes pass unchanged.
  if (!minutes || __builtin_mul_overflow(*minutes, kMicrosecondsPerMinute, &span)) return fallback;
  return *minutes;
}

bool older_than(Instant now, std::string_view stored, std::int64_t minutes) {
  const auto at = parse_rfc3339(stored);
  if (!at) return false;
  // The limit is inclusive: with 15 minutes, an age of exactly 900000000 microseconds already
  // counts.
  return (now - *at).count() >= minutes * kMicrosecondsPerMinute;
}

}  // namespace zel::alerts::rules
