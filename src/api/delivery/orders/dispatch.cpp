#include <optional>
#include <string>

#include "api/delivery/orders/routes.hpp"
#include "api/guards.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "common/text.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "delivery/drivers.hpp"
#include "delivery/status_history.hpp"
#include "delivery/ticket.hpp"
#include "events/announcer.hpp"
#include "orders/status_change.hpp"

namespace zel::api {
namespace {

using orders::OrderStatus;

// A closed ticket is never assigned again, even by an assignment that read it open.
constexpr const char* kAssignDriver =
    "UPDATE delivery_orders SET driver_id = ?, delivery_status = 'assignee', updated_at = ? "
    "WHERE order_id = ? AND delivery_status IN " ZEL_DELIVERY_OPEN_STATUSES;
constexpr const char* kSetDispatchStatus =
    "UPDATE delivery_orders SET delivery_status = ?, updated_at = ? WHERE order_id = ?";
constexpr const char* kFail =
    "UPDATE delivery_orders SET delivery_status = 'echec', failure_reason = ?, updated_at = ? WHERE order_id = ?";

struct AssignDriverDto {
  std::string driver_id;
  static constexpr auto record =
      http::record("AssignDriverDto", http::member("driver_id", &AssignDriverDto::driver_id).at_most(kMaxIdText));
};

struct FailDeliveryDto {
  std::string reason;
  static constexpr auto record =
      http::record("FailDeliveryDto", http::member("reason", &FailDeliveryDto::reason).at_most(kMaxLongText));
};

struct CancelDeliveryDto {
  std::string reason;
  static constexpr auto record =
      http::record("CancelDeliveryDto", http::member("reason", &CancelDeliveryDto::reason).at_most(kMaxLongText));
};

// One dispatch step in its write: the caller's right and the ticket as read there, the instant
// of every time it writes, and the order's move to announce with it.
class Step {
 public:
  // A manager's step: the ticket is read at once.
  Step(const AppState& state, db::Write& write, const std::string& order_id) : Step(state, write, order_id, nullptr) {
    ticket();
  }
  // An actor's step: the actor is judged first, the ticket read when first asked for, so that a
  // check of the request's own can come between.
  Step(const AppState& state, db::Write& write, const std::string& order_id, const DeliveryActor& actor)
      : Step(state, write, order_id, &actor) {}

  db::Database& db() { return write_.db(); }
  // 404 "livraison introuvable" without a ticket.
  const delivery::DeliveryOrder& ticket() {
    if (!ticket_) ticket_ = delivery::load_delivery_order(db(), order_id_);
    return *ticket_;
  }
  const std::string& now() const { return now_; }

  void move_order(OrderStatus target, const std::string& user_id, std::optional<std::string> reason = {}) {
    move_ = orders::change_order_status(
        write_, *state_.clock,
        {.order_id = ticket().order_id, .target = target, .user_id = user_id, .reason = std::move(reason)});
  }

  void set_status(const char* status) { db::exec(db(), kSetDispatchStatus, status, now_, ticket().order_id); }

  // The history row from the status read at the start, then the announcements: the order's move
  // first, then the delivery event. The ticket as it commits.
  delivery::DeliveryOrder finish(const char* to_status, const std::string& user_id,
                                 const std::optional<std::string>& reason, const char* event, nlohmann::json data) {
    delivery::record_delivery_status(db(),
                                     {.delivery_order_id = ticket().id,
                                      .from_status = ticket().delivery_status,
                                      .to_status = to_status,
                                      .reason = reason,
                                      .changed_by_user_id = user_id},
                                     now_);
    auto changed = delivery::load_delivery_order(db(), order_id_);
    events::Announcer announce(write_, *state_.events);
    if (move_) orders::announce_status_change(db(), announce, *move_);
    announce.publish(events::Event::make(event, std::move(data)));
    return changed;
  }

 private:
  Step(const AppState& state, db::Write& write, const std::string& order_id, const DeliveryActor* actor)
      : state_(state), order_id_(order_id), write_(write), now_(now_rfc3339(*state.clock)) {
    if (actor) check_delivery_actor(db(), *actor, order_id_);
  }

  const AppState& state_;
  std::string order_id_;
  db::Write& write_;
  std::optional<delivery::DeliveryOrder> ticket_;
  std::string now_;
  std::optional<orders::StatusChange> move_;
};

http::Response assign_driver(const AppState& state, http::Request& request, AssignDriverDto dto,
                             const auth::Claims& caller) {
  const std::string order_id(request.param("id"));
  return record_reply(db::write(*state.pool, [&](db::Write& write) {
    Step step(state, write, order_id);
    if (delivery::is_closed_ticket(step.ticket().delivery_status) ||
        db::exec(step.db(), kAssignDriver, dto.driver_id, step.now(), order_id) == 0) {
      throw ApiError::bad_request("cette livraison est deja cloturee");
    }
    return step.finish(delivery::kTicketAssigned, caller.sub, {}, "delivery.order.assigned",
                       {{"order_id", order_id}, {"driver_id", dto.driver_id}});
  }));
}

http::Response mark_out(const AppState& state, http::Request& request) {
  const std::string order_id(request.param("id"));
  const auto actor = require_delivery_actor(state, request);
  const auto& caller = actor.claims;
  return record_reply(db::write(*state.pool, [&](db::Write& write) {
    Step step(state, write, order_id, actor);
    const auto driver_id = step.ticket().driver_id;
    if (!driver_id) throw ApiError::bad_request("assignez un livreur avant de marquer la sortie");
    step.move_order(OrderStatus::Served, caller.sub);
    step.set_status(delivery::kTicketOut);
    delivery::set_driver_status(step.db(), *driver_id, delivery::kDriverOnTheRoad, step.now());
    return step.finish(delivery::kTicketOut, caller.sub, {}, "delivery.order.out", {{"order_id", order_id}});
  }));
}

http::Response mark_delivered(const AppState& state, http::Request& request) {
  const std::string order_id(request.param("id"));
  const auto actor = require_delivery_actor(state, request);
  const auto& caller = actor.claims;
  return record_reply(db::write(*state.pool, [&](db::Write& write) {
    Step step(state, write, order_id, actor);
    step.move_order(OrderStatus::BillRequested, caller.sub);
    step.set_status(delivery::kTicketDelivered);
    // Back only with nothing left to deliver; this ticket no longer counts.
    if (const auto driver_id = step.ticket().driver_id;
        driver_id && delivery::open_ticket_count(step.db(), *driver_id) == 0) {
      delivery::set_driver_status(step.db(), *driver_id, delivery::kDriverBack, step.now());
    }
    return step.finish(delivery::kTicketDelivered, caller.sub, {}, "delivery.order.delivered",
                       {{"order_id", order_id}});
  }));
}

http::Response mark_failed(const AppState& state, http::Request& request, FailDeliveryDto dto,
                           const DeliveryActor& actor) {
  const std::string order_id(request.param("id"));
  const auto& caller = actor.claims;
  return record_reply(db::write(*state.pool, [&](db::Write& write) {
    Step step(state, write, order_id, actor);
    const auto reason = trim_white_space(dto.reason);
    if (reason.empty()) throw ApiError::bad_request("une raison est requise en cas d'echec");
    step.ticket();  // the unknown delivery after the reason
    db::exec(step.db(), kFail, reason, step.now(), order_id);
    return step.finish(delivery::kTicketFailed, caller.sub, reason, "delivery.order.failed",
                       {{"order_id", order_id}, {"reason", dto.reason}});
  }));
}

http::Response cancel_delivery(const AppState& state, http::Request& request, CancelDeliveryDto dto,
                               const auth::Claims& caller) {
  const std::string order_id(request.param("id"));
  return record_reply(db::write(*state.pool, [&](db::Write& write) {
    Step step(state, write, order_id);
    step.move_order(OrderStatus::Cancelled, caller.sub, dto.reason);
    step.set_status(delivery::kTicketCancelled);
    return step.finish(delivery::kTicketCancelled, caller.sub, dto.reason, "delivery.order.cancelled",
                       {{"order_id", order_id}});
  }));
}

}  // namespace

// Each step reads the ticket, moves the order, the ticket and the driver and writes the history
// in one write: a late failure never leaves an order moved behind a ticket that was not.
void register_delivery_dispatch_routes(Routes& routes) {
  routes.post("/api/delivery/orders/:id/assign-driver",
              with_body<AssignDriverDto>(require_delivery_manager, assign_driver));
  routes.post("/api/delivery/orders/:id/mark-out", mark_out);
  routes.post("/api/delivery/orders/:id/mark-delivered", mark_delivered);
  routes.post("/api/delivery/orders/:id/mark-failed", with_body<FailDeliveryDto>(require_delivery_actor, mark_failed));
  routes.post("/api/delivery/orders/:id/cancel",
              with_body<CancelDeliveryDto>(require_delivery_manager, cancel_delivery));
}

}  // namespace zel::api
