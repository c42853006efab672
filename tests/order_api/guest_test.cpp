/*
 * Checks what happens when a guest orders from the table's session: whether the table's service
 * lets the order in, opens or requests one, or refuses, and what the guest may and may not choose
 * in the body. Each test sets the restaurant's settings or inserts a service row, orders through
 * the API, then compares the reply with the stored services, orders and events. The first table
 * has no service until a test inserts one or an order creates it, so the settings must be stored
 * before ordering.
 */
#include <gtest/gtest.h>

#include <thread>

#include "order_api/fixture.hpp"

namespace zel {
namespace {

using nlohmann::json;

class GuestOrders : public test::OrderApiTest {
 public:
  // The source is set on every body, also over one passed in, while items are filled in only when
  // absent. The default body is a null json, which the first assignment turns into an object.
  test::HttpResponse order_as(const test::HeaderList& headers, json body = {}) {
    body["source"] = "client_qr";
    if (!body.contains("items")) body["items"] = json::array({line(plate, 1)});
    return call("POST", "/api/orders", body, headers);
  }
  // Inserts the row directly, so a service can be put in a state and mode that the current
  // settings would not produce.
  void open_service(const std::string& status, const std::string& mode) {
    test::run_sql(state(),
                  "INSERT INTO table_services (id, table_id, status, attach_mode, created_at) VALUES (?, ?, ?, ?, 'x')",
                  new_id(), t1.id, status, mode);
  }
  // Each service of the first table as "status mode", oldest first.
  std::vector<std::string> services() {
    return test::sql_column(
        state(), "SELECT status || ' ' || attach_mode FROM table_services WHERE table_id = ? ORDER BY rowid", t1.id);
  }

  std::string plate = dish(4000);
  test::HeaderList guest = guest_at(t1);
};

// Each case starts from stored settings and existing services, and states the reply, the services
// left afterwards and the events sent. A pending service answers by its own mode, not by the
// current setting: one pending as automatic gives service_pending_code even under staff approval.
// A closed service counts as none, so the automatic mode adds a second row. A mode that is not
// matched exactly, or settings that cannot be read, end as service_not_opened.
TEST_F(GuestOrders, TheTablesServiceAdmitsOrRefusesTheOrder) {
  struct Case {
    const char* situation;
    std::string settings;
    std::vector<std::pair<std::string, std::string>> existing;  // status, mode
    unsigned status;
    std::string code;
    std::vector<std::string> services;
    std::vector<std::string> events;
  };
  const std::string automatic = R"({"digital_menu":{"attach_mode":"automatic"}})";
  const std::string approval = R"({"digital_menu":{"attach_mode":"staff_approval"}})";
  const std::vector<Case> cases = {
      {"guest orders off",
       R"({"orders":{"allow_client_order":false},"digital_menu":{"attach_mode":"automatic"}})",
       {},
       400,
       "",
       {},
       {}},
      {"active service",
       "{}",
       {{"active", "code_required"}},
       200,
       "",
       {"active code_required"},
       {"order.created", "table.updated"}},
      {"pending, staff approval",
       automatic,
       {{"pending", "staff_approval"}},
       409,
       "service_pending_approval",
       {"pending staff_approval"},
       {}},
      {"pending, another mode",
       approval,
       {{"pending", "automatic"}},
       409,
       "service_pending_code",
       {"pending automatic"},
       {}},
      {"none, automatic",
       automatic,
       {{"closed", "code_required"}},
       200,
       "",
       {"closed code_required", "active automatic"},
       {"order.created", "table.updated"}},
      {"none, staff approval",
       approval,
       {},
       409,
       "service_pending_approval",
       {"pending staff_approval"},
       {"table_service.requested"}},
      {"none, code required",
       R"({"digital_menu":{"attach_mode":"code_required"}})",
       {},
       409,
       "service_not_opened",
       {},
       {}},
      {"none, temporary QR",
       R"({"digital_menu":{"attach_mode":"temporary_qr"}})",
       {},
       409,
       "service_not_opened",
       {},
       {}},
      {"none, a mode with a blank",
       R"({"digital_menu":{"attach_mode":"automatic "}})",
       {},
       409,
       "service_not_opened",
       {},
       {}},
      {"none, no setting", "{}", {}, 409, "service_not_opened", {}, {}},
      {"none, unreadable settings", "{oops", {}, 409, "service_not_opened", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.situation);
    // The guest's session and the dish are kept, so the same token and item work in every case.
    test::run_sql(state(), "DELETE FROM table_services; DELETE FROM orders; DELETE FROM activity_log");
    test::store_settings(state(), c.settings);
    for (const auto& [status, mode] : c.existing) open_service(status, mode);
    // Empties the event queue, so that the names compared below come from this order alone.
    events.take();

    const auto r = order_as(guest);
    EXPECT_EQ(r.status, c.status) << r.body;
    // A reply without a code reads as an empty string, which covers both placed orders and the
    // refusal when guest orders are off.
    EXPECT_EQ(r.json().value("code", ""), c.code);
    EXPECT_EQ(services(), c.services);
    EXPECT_EQ(events.take_names(), c.events);
    EXPECT_EQ(test::sql_count(state(), "SELECT COUNT(*) FROM orders"), c.status == 200 ? 1 : 0);
  }
  // The last case left unreadable settings and no service, so this order meets the same refusal,
  // now compared word for word.
  EXPECT_EQ(
      order_as(guest).body,
      R"({"error":"Votre table n'a pas encore ete ouverte par le personnel. Faites signe a un serveur.","code":"service_not_opened"})");
  test::store_settings(state(), R"({"orders":{"allow_client_order":false}})");
  EXPECT_EQ(order_as(guest).body,
            R"({"error":"Les commandes depuis le QR sont desactivees pour le moment. Appelez le serveur."})");
}

TEST_F(GuestOrders, AnAutomaticServiceIsOpenedOnceAtTheFirstOrder) {
  test::store_settings(state(), R"({"digital_menu":{"attach_mode":"automatic"}})");
  ASSERT_EQ(order_as(guest).status, 200u);
  // One query folds three facts into a single value: it reads "1" only if activation equals
  // creation and both the join code and the opening user are null.
  EXPECT_EQ(sql_text("SELECT created_at = activated_at AND join_code IS NULL AND opened_by_user_id "
                     "IS NULL FROM table_services"),
            "1");
  EXPECT_EQ(sql_text("SELECT activated_at FROM table_services"), "2026-06-15T10:00:00+00:00");
  ASSERT_EQ(order_as(guest).status, 200u);
  EXPECT_EQ(services(), std::vector<std::string>{"active automatic"});
}

// Two phones of one party share the table's guest session.
TEST_F(GuestOrders, TwoFirstOrdersAtOnceShareOneService) {
  test::store_settings(state(), R"({"digital_menu":{"attach_mode":"automatic"}})");
  const auto body = json{{"source", "client_qr"}, {"items", json::array({line(plate, 1)})}}.dump();
  std::vector<unsigned> statuses(2);
  std::vector<std::thread> phones;
  for (auto& status : statuses) {
    // The reference names the vector's element, so each thread writes its own slot and needs no
    // lock. The vector must keep its size while the threads run, and the statuses are read only
    // after both joins.
    phones.emplace_back([&] { status = server.client().send_json("POST", "/api/orders", body, guest).status; });
  }
  for (auto& phone : phones) phone.join();
  EXPECT_EQ(statuses, (std::vector<unsigned>{200, 200}));
  // Whichever phone comes first, the other must use the service it opened: two orders, one
  // service.
  EXPECT_EQ(services(), std::vector<std::string>{"active automatic"});
  EXPECT_EQ(test::sql_count(state(), "SELECT COUNT(*) FROM orders WHERE table_id = ?", t1.id), 2);
}

TEST_F(GuestOrders, AskingForApprovalIsDoneOnceUntilStaffApprove) {
  test::store_settings(state(), R"({"digital_menu":{"attach_mode":"staff_approval"}})");
  const auto first = order_as(guest);
  EXPECT_EQ(first.json()["code"], "service_pending_approval");
  const auto requested = events.take();
  ASSERT_EQ(requested.size(), 1u);
  EXPECT_EQ(requested[0],
            (json{{"event", "table_service.requested"}, {"table_id", t1.id}, {"data", {{"table_id", t1.id}}}}));
  // The user is wrapped in COALESCE because a guest's request has none, and joining a null in SQL
  // would make the whole text null.
  EXPECT_EQ(sql_text("SELECT action || ' ' || module || ' ' || detail || ' ' || "
                     "COALESCE(user_id, 'none') FROM activity_log"),
            "table_service.requested tables " + t1.id + " none");

  // Asking again gives the same answer but adds neither a service row nor an event, so staff are
  // not notified twice.
  EXPECT_EQ(order_as(guest).json()["code"], "service_pending_approval");
  EXPECT_TRUE(events.take().empty());
  EXPECT_EQ(services(), std::vector<std::string>{"pending staff_approval"});

  // The approval activates the pending service; the settings stay on staff approval, yet the next
  // order passes.
  const auto approve = call("POST", "/api/tables/" + t1.id + "/approve-service", json::object(), as("serveur"));
  ASSERT_EQ(approve.status, 200u) << approve.body;
  EXPECT_EQ(order_as(guest).status, 200u);
}

// The body asks for the second table, but the order lands on the table of the guest's session and
// has no server. The order type, in contrast, is taken from the body.
TEST_F(GuestOrders, TheGuestsTableAndSourceReplaceTheBodys) {
  open_service("active", "automatic");
  const auto r = order_as(guest, {{"table_id", t2.id}, {"source", "serveur"}, {"order_type", "takeaway"}});
  ASSERT_EQ(r.status, 200u) << r.body;
  const auto order = r.json();
  EXPECT_EQ(order["table_id"], t1.id);
  EXPECT_EQ(order["source"], "client_qr");
  EXPECT_EQ(order["server_id"], nullptr);
  EXPECT_EQ(order["order_type"], "takeaway");
  // The string "false" is no switch: orders stay allowed.
  test::store_settings(state(), R"({"orders":{"allow_client_order":"false"}})");
  EXPECT_EQ(order_as(guest).status, 200u);
  // Staff orders are never gated.
  test::store_settings(state(), R"({"orders":{"allow_client_order":false}})");
  // The second table has no service and guest orders are off, so neither gate may apply to staff.
  EXPECT_EQ(place(t2, json::array({line(plate, 1)}))["table_id"], t2.id);
}

// Repeating a key returns the stored order's reply unchanged. If the key belongs to another
// table's order or to a counter order, the guest gets a 403 and not that order, nor is a new one
// placed.
TEST_F(GuestOrders, AKeyHandsAGuestOnlyAnOrderOfTheirTable) {
  open_service("active", "automatic");
  const auto mine = order_as(guest, {{"idempotency_key", "mine"}});
  ASSERT_EQ(mine.status, 200u);
  EXPECT_EQ(order_as(guest, {{"idempotency_key", "mine"}}).body, mine.body);

  // The counter entry spells out an empty optional so that both pairs have the same type, which
  // the braced list needs; without a table the body gets no table_id.
  for (const auto& [key, table] :
       {std::pair{"theirs", std::optional(t2)}, std::pair{"counter", std::optional<test::TableRef>()}}) {
    SCOPED_TRACE(key);
    json body = {{"source", "serveur"}, {"items", json::array({line(plate, 1)})}, {"idempotency_key", key}};
    if (table) body["table_id"] = table->id;
    ASSERT_EQ(call("POST", "/api/orders", body, as("serveur")).status, 200u);
    const auto r = order_as(guest, {{"idempotency_key", key}});
    EXPECT_EQ(r.status, 403u);
    EXPECT_EQ(r.body, R"({"error":"action non autorisee pour ce role"})");
  }
  // One order each for "mine", "theirs" and "counter"; the three repeated keys added none.
  EXPECT_EQ(test::sql_count(state(), "SELECT COUNT(*) FROM orders"), 3);
}

}  // namespace
}  // namespace zel
