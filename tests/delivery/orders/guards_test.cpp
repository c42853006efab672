/*
 * Checks who may edit a delivery and who may mark it failed, by calling both routes as callers of
 * different roles, overrides and driver links. The callers share one delivery, whose driver is set
 * again before each pair of calls. A second test covers requests refused before such rights count:
 * no session, and an account whose role the server does not know.
 */
#include <gtest/gtest.h>

#include "delivery/orders/fixture.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

class DeliveryGuards : public DeliveryDesk {};

// The edit is the managers' operation and mark-failed the actors': both change no status of
// the order, so every case runs on the same delivery.
TEST_F(DeliveryGuards, ManagersAndTheAssignedDriverAreAdmittedAndNobodyElse) {
  const auto order_id = delivery();
  struct Case {
    std::string name;
    std::string role;
    std::optional<bool> override_grants;  // the "delivery.manage" override, when there is one
    // Says which driver the ticket points to; the caller has a driver record of their own in each
    // case.
    enum { Unlinked, Assigned, OtherDriver, RecordWithoutLogin } link;
    unsigned manager;
    unsigned actor;
  };
  // A withheld override takes nothing from admin, gerant or chef_service, nor from the assigned
  // driver's right to mark failed. A granted one opens both routes, even to a livreur the ticket
  // is not assigned to.
  const std::vector<Case> cases = {
      {"admin withheld", "admin", false, Case::Unlinked, 200, 200},
      {"gerant withheld", "gerant", false, Case::Unlinked, 200, 200},
      {"chef_service withheld", "chef_service", false, Case::Unlinked, 200, 200},
      {"serveur", "serveur", {}, Case::Unlinked, 403, 403},
      {"caissier", "caissier", {}, Case::Unlinked, 403, 403},
      {"chef_cuisine", "chef_cuisine", {}, Case::Unlinked, 403, 403},
      {"serveur granted", "serveur", true, Case::Unlinked, 200, 200},
      {"caissier granted", "caissier", true, Case::Unlinked, 200, 200},
      {"livreur granted", "livreur", true, Case::Unlinked, 200, 200},
      {"livreur unlinked", "livreur", {}, Case::Unlinked, 403, 403},
      {"livreur assigned", "livreur", {}, Case::Assigned, 403, 200},
      {"livreur assigned, override withholding", "livreur", false, Case::Assigned, 403, 200},
      {"livreur reassigned", "livreur", {}, Case::OtherDriver, 403, 403},
      {"driver record without login", "livreur", {}, Case::RecordWithoutLogin, 403, 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new account for each case, so an override written for one caller cannot reach the next.
    const auto caller = staff_member(c.role);
    if (c.override_grants) override_permission(caller.id, *c.override_grants);
    const auto own = driver(caller.id);
    switch (c.link) {
      case Case::Unlinked:
        set_ticket(order_id, "driver_id = NULL");
        break;
      case Case::Assigned:
        set_ticket(order_id, "driver_id = ?", own);
        break;
      case Case::OtherDriver:
        set_ticket(order_id, "driver_id = ?", driver(staff_member("livreur").id));
        break;
      case Case::RecordWithoutLogin:
        // This record has a null user_id, so it must match no caller.
        set_ticket(order_id, "driver_id = ?", driver());
        break;
    }
    // An empty edit is enough to test admission and leaves the ticket's fields as they were.
    const auto manage = send("PATCH", "/api/delivery/orders/" + order_id, json::object(), caller.headers);
    EXPECT_EQ(manage.status, c.manager) << manage.body;
    // Admitted callers repeat this on the same ticket, so marking it failed again must also answer
    // 200.
    const auto act =
        send("POST", "/api/delivery/orders/" + order_id + "/mark-failed", {{"reason", "absent"}}, caller.headers);
    EXPECT_EQ(act.status, c.actor) << act.body;
    if (act.status == 403) {
      EXPECT_EQ(act.body, R"({"error":"action non autorisee pour ce role"})");
    }
  }
}

TEST_F(DeliveryGuards, NoSessionIs401AndARoleThatIsNoRoleIs400) {
  const auto order_id = delivery();
  const auto intern = staff_member("serveur");
  // Changed after creation, and the token is made afterwards for the account as it now stands.
  unchecked_sql("UPDATE users SET role = 'stagiaire' WHERE id = ?", intern.id);
  const auto intern_headers = bearer(token_for(server.state(), intern.id));
  for (const auto& target :
       {"/api/delivery/orders/" + order_id + "/cancel", "/api/delivery/orders/" + order_id + "/mark-failed"}) {
    SCOPED_TRACE(target);
    // The reason is filled in, so the refusal comes from the missing session and not from the
    // body.
    const auto none = send("POST", target, {{"reason", "x"}}, {});
    EXPECT_EQ(none.status, 401u);
    EXPECT_EQ(none.body, R"({"error":"non autorise"})");
    const auto unknown = send("POST", target, {{"reason", "x"}}, intern_headers);
    EXPECT_EQ(unknown.status, 400u);
    EXPECT_EQ(unknown.body, R"({"error":"role inconnu: stagiaire"})");
  }
  // None of the four refused calls moved the ticket from its first status.
  EXPECT_EQ(ticket(order_id, "delivery_status"), "en_attente_livreur");
}

}  // namespace
}  // namespace zel::test
