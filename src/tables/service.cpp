/*
 * Takes a table's service from its opening, pending or active, to its close. Staff open, approve
 * and close it; a guest's order may start one through admit_guest_order, and a guest's code
 * activates a pending one through activate_service_by_guest. Each change is made inside a
 * db::write that also finds out whether the table's state allows it, and the staff and code paths
 * add their activity row and event in the same write. The default mode is read from the settings
 * before the write begins.
 */
#include "tables/service.hpp"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include "activity/activity.hpp"
#include "common/ids.hpp"
#include "db/write.hpp"
#include "events/announcer.hpp"
#include "tables/attempt_lock.hpp"
#include "tables/codes.hpp"
#include "tables/stored_settings.hpp"

namespace zel::tables {
namespace {

// The macro is joined to its neighbours as a string literal at compile time. kClose uses the same
// list, so what this query finds as open is what closing ends.
constexpr const char* kServiceOpen =
    "SELECT * FROM table_services WHERE table_id = ? AND status IN " ZEL_TABLE_SERVICE_OPEN_STATUSES
    " ORDER BY created_at DESC LIMIT 1";
constexpr const char* kServiceById = "SELECT * FROM table_services WHERE id = ?";
constexpr const char* kInsertService =
    "INSERT INTO table_services (id, table_id, status, attach_mode, join_code, opened_by_user_id, created_at, "
    "activated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
// The attach mode is not tested: staff can also approve a service that waits for a code. The WHERE
// on 'pending' makes the number of changed rows tell whether there was anything to approve.
constexpr const char* kApprove =
    "UPDATE table_services SET status = 'active', activated_at = ?, approved_by_user_id = ? "
    "WHERE table_id = ? AND status = 'pending'";
constexpr const char* kClose =
    "UPDATE table_services SET status = 'closed', closed_at = ? "
    "WHERE table_id = ? AND status IN " ZEL_TABLE_SERVICE_OPEN_STATUSES;
// RETURNING gives the ids of the very rows this update closed, so no separate read can disagree
// with it.
constexpr const char* kCloseSessions =
    "UPDATE table_sessions SET status = 'closed' WHERE table_id = ? AND status = 'active' RETURNING id";
constexpr const char* kPending =
    "SELECT id, join_code, join_attempts, join_locked_until FROM table_services "
    "WHERE table_id = ? AND status = 'pending' ORDER BY created_at DESC LIMIT 1";
constexpr const char* kServiceCountMiss =
    "UPDATE table_services SET join_attempts = ?, join_locked_until = ? WHERE id = ?";
// Clears the count and the lock of earlier wrong codes along with the activation.
constexpr const char* kActivate =
    "UPDATE table_services SET status = 'active', activated_at = ?, join_attempts = 0, join_locked_until = NULL "
    "WHERE id = ? AND status = 'pending'";

constexpr const char* kModule = "tables";
constexpr const char* kNoPendingService = "aucun service en attente pour cette table";

// For callers that hold no TableService row. The event has the same name as the one from
// announce_service but lacks attach_mode, so a listener must not count on that key.
void announce_status(events::Announcer& announce, const std::string& table_id, const std::string& status) {
  announce.publish(events::Event::for_table("table_service.updated", table_id,
                                            nlohmann::json{{"table_id", table_id}, {"status", status}}));
}

void announce_service(events::Announcer& announce, const TableService& service) {
  announce.publish(events::Event::for_table(
      "table_service.updated", service.table_id,
      nlohmann::json{
          {"table_id", service.table_id}, {"status", service.status}, {"attach_mode", service.attach_mode}}));
}

// Shared by the two places where an opening can find the table taken: the look-up and the unique
// violation of the insert.
ApiError already_open() { return ApiError::bad_request("un service est deja ouvert (ou en attente) pour cette table"); }

// The stored setting's mode, read before the opening's transaction; a failed read is the
// default mode, as an unreadable setting is.
std::string mode_from_settings(db::Pool& pool) {
  try {
    auto connection = pool.acquire();
    return default_attach_mode(connection.db());
  } catch (const db::DbError&) {
    return std::string(kDefaultAttachMode);
  }
}

// A guest's order waits while the table's service does.
void judge_guest_order(const TableService& service) {
  // Returning means the order may go on; any status but "active" throws. A waiting service that is
  // not in staff_approval mode is taken to wait for its code.
  if (service.status == "active") return;
  throw service_refusal(service.attach_mode == "staff_approval" ? ServiceRefusalKind::PendingApproval
                                                                : ServiceRefusalKind::PendingCode);
}

// Filled by position in activate_service_by_guest, so the order of the fields must follow the
// initialiser there. join_code is empty for a service inserted in staff_approval mode.
struct PendingService {
  std::string id;
  std::optional<std::string> join_code;
  std::int64_t join_attempts;
  std::optional<std::string> join_locked_until;
};

}  // namespace

bool is_attach_mode(std::string_view text) {
  return std::find(kAttachModes.begin(), kAttachModes.end(), text) != kAttachModes.end();
}

// The result may still be pending, so a caller must look at its status before letting an order
// through.
std::optional<TableService> active_table_service(db::Database& db, const std::string& table_id) {
  return db::query_optional(db, kServiceOpen, TableService::from_row, table_id);
}

ApiError service_refusal(ServiceRefusalKind kind) {
  // Without a default label, a compiler that warns about unhandled enumerators can point to a
  // newly added kind. The throw at the end is for a value outside the listed cases.
  switch (kind) {
    case ServiceRefusalKind::NotOpened:
      return ApiError::with_code(409, "service_not_opened",
                                 "Votre table n'a pas encore ete ouverte par le personnel. Faites signe a un serveur.");
    case ServiceRefusalKind::PendingCode:
      return ApiError::with_code(409, "service_pending_code",
                                 "Entrez le code communique par le personnel pour valider votre commande.");
    case ServiceRefusalKind::PendingApproval:
      return ApiError::with_code(409, "service_pending_approval",
                                 "Votre demande a ete transmise au personnel, en attente de validation.");
  }
  throw std::logic_error("service_refusal: unknown kind");
}

TableService open_table_service(db::Pool& pool, const Clock& clock, events::Sink& sink, const std::string& table_id,
                                const std::optional<std::string>& mode, const std::string& opener_id) {
  // Chosen before the write, but validated inside it after the look-up: a table that already has a
  // service gets that answer even when the mode is invalid too.
  const auto chosen = mode ? *mode : mode_from_settings(pool);
  return db::write(pool, [&](db::Write& write) {
    auto& db = write.db();
    if (active_table_service(db, table_id)) throw already_open();
    if (!is_attach_mode(chosen)) throw ApiError::bad_request("mode d'attache invalide");

    const auto id = new_id();
    const auto now = now_rfc3339(clock);
    const bool automatic = chosen == "automatic";
    // The mode decides how the row starts: automatic is active at once, with activated_at equal to
    // created_at and no code; code_required and temporary_qr are pending with a four-digit code;
    // staff_approval is pending without one.
    const bool with_code = chosen == "code_required" || chosen == "temporary_qr";
    try {
      db::exec(db, kInsertService, id, table_id, automatic ? "active" : "pending", chosen,
               with_code ? std::make_optional(random_four_digit_code()) : std::nullopt, opener_id, now,
               automatic ? std::make_optional(now) : std::nullopt);
    } catch (const db::DbError& e) {
      // The look-up above gives the usual refusal; this one turns a violation of the table's
      // uniqueness into the same answer instead of a database error.
      if (e.is_unique_violation()) throw already_open();
      throw;
    }
    // Read back from the table, so that the result and the event also carry the columns the insert
    // did not name.
    auto service = db::query_one(db, kServiceById, TableService::from_row, id);
    activity::log_activity(write, clock,
                           {.user_id = opener_id,
                            .action = "table_service.opened",
                            .module = kModule,
                            .detail = fmt::format("table {}, mode {}", table_id, chosen)});
    events::Announcer announce(write, sink);
    announce_service(announce, service);
    return service;
  });
}

GuestAdmission admit_guest_order(db::Pool& pool, const Clock& clock, events::Sink& sink, const std::string& table_id) {
  {
    // The usual case, a service already open, is settled by a read without starting a write. The
    // inner scope ends the connection's life before the settings and the write turn to the pool,
    // so that one order does not hold two at a time.
    auto connection = pool.acquire();
    if (const auto open = active_table_service(connection.db(), table_id)) {
      judge_guest_order(*open);
      return GuestAdmission::Admitted;
    }
  }
  const auto mode = mode_from_settings(pool);
  // In the modes with a code a guest cannot start the service: staff must open it first, which
  // creates the code.
  if (mode != "automatic" && mode != "staff_approval") throw service_refusal(ServiceRefusalKind::NotOpened);
  return db::write(pool, [&](db::Write& write) {
    auto& db = write.db();
    // Looked up again because another phone may have started the service since the first read.
    // When two phones order together in staff_approval mode, the first stores the pending row and
    // the second finds it here and is refused with service_pending_approval.
    if (const auto open = active_table_service(db, table_id)) {
      judge_guest_order(*open);
      return GuestAdmission::Admitted;
    }
    const auto now = now_rfc3339(clock);
    if (mode == "automatic") {
      // No staff member opened it, so opened_by_user_id stays null. This path writes no activity
      // row and publishes no event.
      db::exec(db, kInsertService, new_id(), table_id, "active", mode, std::nullopt, std::nullopt, now, now);
      return GuestAdmission::Admitted;
    }
    db::exec(db, kInsertService, new_id(), table_id, "pending", mode, std::nullopt, std::nullopt, now, std::nullopt);
    activity::log_activity(write, clock, {.action = "table_service.requested", .module = kModule, .detail = table_id});
    events::Announcer(write, sink)
        .publish(events::Event::for_table("table_service.requested", table_id, {{"table_id", table_id}}));
    // A result and not an exception, although the order has to wait: throwing here would undo the
    // pending row together with its activity row and event.
    return GuestAdmission::ApprovalRequested;
  });
}

TableService approve_table_service(db::Pool& pool, const Clock& clock, events::Sink& sink, const std::string& table_id,
                                   const std::string& approver_id) {
  return db::write(pool, [&](db::Write& write) {
    // The update is test and change in one: zero rows means that nothing was pending, so approving
    // the same service a second time gets a 400.
    if (db::exec(write.db(), kApprove, now_rfc3339(clock), approver_id, table_id) == 0) {
      throw ApiError::bad_request(kNoPendingService);
    }
    // Found by table, since the update gives back no id; kServiceOpen takes the newest open row.
    auto service = db::query_one(write.db(), kServiceOpen, TableService::from_row, table_id);
    activity::log_activity(
        write, clock,
        {.user_id = approver_id, .action = "table_service.approved", .module = kModule, .detail = table_id});
    events::Announcer announce(write, sink);
    announce_service(announce, service);
    return service;
  });
}

// Runs in the caller's write. The sessions are closed whether or not a service was open, and
// service_closed lets the caller decide what its absence means.
PartyEnd close_open_services(db::Database& db, const std::string& table_id, const std::string& now) {
  PartyEnd end;
  end.service_closed = db::exec(db, kClose, now, table_id) > 0;
  end.ended_sessions = db::query_all(db, kCloseSessions, db::column<std::string>("id"), table_id);
  return end;
}

void close_table_service(db::Pool& pool, const Clock& clock, events::Sink& sink, const std::string& table_id,
                         const std::string& closer_id) {
  db::write(pool, [&](db::Write& write) {
    const auto end = close_open_services(write.db(), table_id, now_rfc3339(clock));
    // By now the table's sessions are already marked closed in this transaction; the throw takes
    // that back, so a refused close leaves the guests as they were.
    if (!end.service_closed) throw ApiError::bad_request("aucun service ouvert pour cette table");
    activity::log_activity(
        write, clock, {.user_id = closer_id, .action = "table_service.closed", .module = kModule, .detail = table_id});
    events::Announcer announce(write, sink);
    announce_status(announce, table_id, "closed");
    announce.end_guest_sessions(end.ended_sessions);
  });
}

// The lock test, the comparison and the count share one write, so parallel guesses queue and
// each sees the count left by the one before: a burst cannot try more codes than the lock
// allows. A miss is kept, then refused.
void activate_service_by_guest(db::Pool& pool, const Clock& clock, events::Sink& sink, const RestaurantTable& table,
                               std::string_view code) {
  const bool activated = db::write(pool, [&](db::Write& write) {
    auto& db = write.db();
    const auto pending = db::query_optional(
        db, kPending,
        [](const db::Row& row) {
          return PendingService{row.get<std::string>("id"), row.get<std::optional<std::string>>("join_code"),
                                row.get<std::int64_t>("join_attempts"),
                                row.get<std::optional<std::string>>("join_locked_until")};
        },
        table.id);
    if (!pending) throw ApiError::bad_request(kNoPendingService);
    // The lock test, the end of a new lock and activated_at all use this one instant, read once
    // the write has its turn.
    const auto now = clock.now();
    // Comes before the comparison, so a right code is refused too while the lock lasts, and
    // attempts made meanwhile do not raise the count.
    if (code_locked(pending->join_locked_until, now)) {
      throw ApiError(429, "trop de tentatives, reessayez dans quelques minutes ou demandez au personnel");
    }
    if (!codes_match(pending->join_code, code)) {
      const auto miss = count_miss(pending->join_attempts, now);
      db::exec(db, kServiceCountMiss, miss.attempts, miss.locked_until, pending->id);
      // Returning false lets the write commit the miss; an exception here would lose the count,
      // and the lock would not be reached.
      return false;
    }
    // The WHERE tests 'pending' once more, so that the activity row and the event follow only when
    // a row really became active.
    if (db::exec(db, kActivate, to_rfc3339(now), pending->id) == 0) throw ApiError::bad_request(kNoPendingService);
    activity::log_activity(write, clock,
                           {.action = "table_service.activated_by_guest", .module = kModule, .detail = table.number});
    events::Announcer announce(write, sink);
    announce_status(announce, table.id, "active");
    return true;
  });
  // The code is that of the 409 refusal for a service waiting for its code, here with status 400:
  // the service is still pending and the guest may enter another code.
  if (!activated) throw ApiError::with_code(400, "service_pending_code", "code incorrect");
}

}  // namespace zel::tables
