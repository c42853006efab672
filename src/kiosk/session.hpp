#pragma once
// Kiosk sessions (kiosk_sessions): one guest's visit at a kiosk, from the choice of eating in
// or taking away to the confirmed order. A session lapses when its inactivity window ends
// without a hold or a cart save; it is found by its id alone, whichever kiosk asks.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_writer.hpp"
#include "db/record.hpp"
#include "db/statement.hpp"
#include "events/env.hpp"
#include "kiosk/device.hpp"

namespace zel::kiosk {

struct KioskSession {
  std::string id;
  std::string kiosk_device_id;
  std::string order_type;
  std::optional<std::int64_t> guest_count;
  std::optional<std::string> table_hold_id;
  std::optional<std::string> waitlist_entry_id;
  std::optional<std::string> cart_json;  // written as the stored text, not parsed
  std::optional<std::string> idempotency_key;
  std::string status;
  std::string created_at;
  std::string expires_at;

  using T = KioskSession;
  static constexpr auto fields =
      db::fields(db::field("id", &T::id), db::field("kiosk_device_id", &T::kiosk_device_id),
                 db::field("order_type", &T::order_type), db::field("guest_count", &T::guest_count),
                 db::field("table_hold_id", &T::table_hold_id), db::field("waitlist_entry_id", &T::waitlist_entry_id),
                 db::field("cart_json", &T::cart_json), db::field("idempotency_key", &T::idempotency_key),
                 db::field("status", &T::status), db::field("created_at", &T::created_at),
                 db::field("expires_at", &T::expires_at));

  static KioskSession from_row(const db::Row& row) { return db::from_row<KioskSession>(row); }
};

// The new session's id, its window counted from now, announced as "kiosk.session.started" once
// stored. ApiError 400 "type de commande invalide"
// for another order type than "dine_in" or "takeaway", 400 "ce type de commande n'est pas
// disponible sur cette borne" when its switch is false; db::DbError.
std::string start_kiosk_session(const events::Env& env, const KioskDevice& device, std::string_view order_type);

// An active session within its window. ApiError 404 "session introuvable", 410 "session
// terminee" when it is not active, 410 "session expiree" when its window has passed (the
// session is then set 'expired'); db::DbError.
KioskSession load_kiosk_session(const events::Env& env, const std::string& id);

// A fresh inactivity window from now for a session still active; nothing for any other.
// Throws db::DbError.
void extend_kiosk_session(const events::Env& env, const std::string& id);

// The cart's text (compact JSON with sorted keys), and the party size when given, on a session
// still active; then a fresh window. Nothing for any other session. Throws db::DbError.
void save_cart(const events::Env& env, const std::string& id, std::optional<std::int64_t> guest_count,
               const std::string& cart_text);

}  // namespace zel::kiosk
