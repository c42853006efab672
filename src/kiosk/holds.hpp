#pragma once
// Table holds (table_holds): a kiosk session's claim on one free table for a few minutes. The
// table's own status never changes; the unique index on the 'active' rows of a table settles
// which of two kiosks gets it, and a hold whose time has passed blocks new holds until it is
// marked, while the free list already passes over it.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/json_writer.hpp"
#include "db/record.hpp"
#include "db/statement.hpp"
#include "events/env.hpp"
#include "events/sink.hpp"
#include "kiosk/session.hpp"

namespace zel::kiosk {

struct TableHold {
  std::string id;
  std::string table_id;
  std::string kiosk_device_id;
  std::string kiosk_session_id;
  std::int64_t guest_count = 1;
  std::string status;
  std::string created_at;
  std::string expires_at;

  static constexpr auto fields =
      db::fields(db::field("id", &TableHold::id), db::field("table_id", &TableHold::table_id),
                 db::field("kiosk_device_id", &TableHold::kiosk_device_id),
                 db::field("kiosk_session_id", &TableHold::kiosk_session_id),
                 db::field("guest_count", &TableHold::guest_count), db::field("status", &TableHold::status),
                 db::field("created_at", &TableHold::created_at), db::field("expires_at", &TableHold::expires_at));

  static TableHold from_row(const db::Row& row) { return db::from_row<TableHold>(row); }
};

// A new hold for the session, which then names it, in one write that announces
// "table.hold.created" with the hold. ApiError 400
// "cette table n'est plus disponible" (unknown, not libre, or offered to a waiting party),
// 400 "cette table n'a pas assez de places", 409 "cette table vient d'etre selectionnee par un
// autre client" while another hold of the table is active; db::DbError.
TableHold hold_table(const events::Env& env, const KioskSession& session, const std::string& table_id,
                     std::int64_t guest_count);

// The hold set 'cancelled' and announced so, as it was while active; none when no active hold
// has this id. Throws db::DbError.
std::optional<TableHold> cancel_hold(db::Pool& pool, events::Sink& sink, const std::string& id);

// "table.hold.expired" for the hold's table, `reason` telling how it ended.
void announce_hold_ended(events::Announcer& announce, const std::string& hold_id, const std::string& table_id,
                         const char* reason);

}  // namespace zel::kiosk
