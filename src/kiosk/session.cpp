/*
 * Keeps a guest's kiosk session alive in kiosk_sessions by moving its expires_at forward, and ends
 * it once that instant has passed. start_kiosk_session stores the row with a first window,
 * load_kiosk_session is the gate that refuses ended or lapsed sessions, and extend_kiosk_session
 * and save_cart renew the window. The updates repeat the 'active' condition, so a session that
 * ends between a load and a later write is left as it is.
 */
#include "kiosk/session.hpp"

#include "common/api_error.hpp"
#include "common/ids.hpp"
#include "db/write.hpp"
#include "events/announcer.hpp"
#include "kiosk/options.hpp"
#include "settings/json_text.hpp"
#include "settings/lookup.hpp"

namespace zel::kiosk {
namespace {

constexpr const char* kInsertKioskSession =
    "INSERT INTO kiosk_sessions (id, kiosk_device_id, order_type, status, created_at, expires_at) "
    "VALUES (?, ?, ?, 'active', ?, ?)";
constexpr const char* kKioskSessionById = "SELECT * FROM kiosk_sessions WHERE id = ?";
constexpr const char* kLapse = "UPDATE kiosk_sessions SET status = 'expired' WHERE id = ? AND status = 'active'";
constexpr const char* kExtend = "UPDATE kiosk_sessions SET expires_at = ? WHERE id = ? AND status = 'active'";
// A null party size keeps the stored one, while the cart text is replaced in either case.
constexpr const char* kSaveCart =
    "UPDATE kiosk_sessions SET guest_count = COALESCE(?, guest_count), cart_json = ? WHERE id = ? AND status = "
    "'active'";

// The timeout is asked of the settings at each call, so a changed value applies from the next
// extension on.
std::string window_end(const events::Env& env, Instant from) {
  const auto seconds = inactivity_timeout_seconds(kiosk_settings(env.settings));
  return to_rfc3339(end_after(from, seconds, kDefaultInactivitySeconds));
}

}  // namespace

std::string start_kiosk_session(const events::Env& env, const KioskDevice& device, std::string_view order_type) {
  // Names the switch to look up and, while still null, marks an unknown order type.
  const char* allowed_by = nullptr;
  if (order_type == "dine_in") allowed_by = "allow_dine_in";
  if (order_type == "takeaway") allowed_by = "allow_takeaway";
  if (!allowed_by) throw ApiError::bad_request("type de commande invalide");
  const auto kiosk = kiosk_settings(env.settings);
  if (!settings::not_switched_off(settings::setting_at(kiosk, {"general", allowed_by}))) {
    throw ApiError::bad_request("ce type de commande n'est pas disponible sur cette borne");
  }
  const auto id = new_id();
  const auto now = env.clock.now();
  const auto end = end_after(now, inactivity_timeout_seconds(kiosk), kDefaultInactivitySeconds);
  db::write(env.pool, [&](db::Write& write) {
    db::exec(write.db(), kInsertKioskSession, id, device.id, std::string(order_type), to_rfc3339(now), to_rfc3339(end));
    events::Announcer(write, env.sink)
        .publish(events::Event::make("kiosk.session.started", {{"device_id", device.id}, {"session_id", id}}));
  });
  return id;
}

KioskSession load_kiosk_session(const events::Env& env, const std::string& id) {
  std::optional<KioskSession> session;
  {
    // The scope gives the connection back before the lapse below asks the pool for a write.
    auto connection = env.pool.acquire();
    session = db::query_optional(connection.db(), kKioskSessionById, KioskSession::from_row, id);
  }
  if (!session) throw ApiError::not_found("session");
  // Tested before the expiry, so the first load after the window ends answers "session expiree"
  // and sets the status, and the next one answers "session terminee".
  if (session->status != "active") throw ApiError(410, "session terminee");
  // An expiry that cannot be read counts as lapsed.
  const auto expiry = parse_rfc3339(session->expires_at);
  // The end itself is still inside: a window ending at 12:02:00 is accepted at 12:02:00 and
  // refused just after.
  if (!expiry || *expiry < env.clock.now()) {
    db::write_statement(env.pool, kLapse, session->id);
    throw ApiError(410, "session expiree");
  }
  return std::move(*session);
}

void extend_kiosk_session(const events::Env& env, const std::string& id) {
  // The new end replaces the old one and does not add to it: at 12:05:00 with a timeout of 120
  // seconds it becomes 12:07:00, whatever time was left.
  db::write_statement(env.pool, kExtend, window_end(env, env.clock.now()), id);
}

void save_cart(const events::Env& env, const std::string& id, std::optional<std::int64_t> guest_count,
               const std::string& cart_text) {
  // The cart goes first, in a statement of its own, so an error while extending reaches the caller
  // with the cart already written.
  db::write_statement(env.pool, kSaveCart, guest_count, cart_text, id);
  extend_kiosk_session(env, id);
}

}  // namespace zel::kiosk
