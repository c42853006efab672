/*
 * Edits delivery tickets through PATCH and compares the reply, the stored row and the published
 * events with what the body should cause. A test starts from a ticket created through the API with
 * its editable columns filled, so that a cleared column differs from one left alone. Where events
 * or updated_at matter, the creation's events are taken first and the clock is moved on, otherwise
 * the edit's own effects could not be told from the creation's.
 */
#include <gtest/gtest.h>

#include "delivery/orders/fixture.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

class DeliveryEdit : public DeliveryDesk {
 protected:
  HttpResponse edit(const std::string& order_id, const std::string& body) {
    return client.send_json("PATCH", "/api/delivery/orders/" + order_id, body, gerant.headers);
  }
  // A ticket with every editable column filled.
  std::string filled() {
    // The amount to collect is not given: the server derives it from the zone's 3000 and two
    // dishes at 12.5, which makes 3025.
    auto body = delivery_body();
    body["district"] = "Isotry";
    body["landmark"] = "Marche";
    body["delivery_zone_id"] = zone(3000);
    body["payment_method"] = "especes";
    body["notes"] = "Appeler";
    return delivery(body);
  }
};

// Null clears the district, landmark, zone, payment method, amount and notes, but counts as absent
// for the name, phone, address and fee. Blank text and zero are values and are stored as given.
TEST_F(DeliveryEdit, NullClearsSixFieldsAndLeavesFourAbsentOnesAlone) {
  const std::vector<std::string> columns = {
      "customer_name",    "customer_phone", "address",        "district",          "landmark",
      "delivery_zone_id", "delivery_fee",   "payment_method", "amount_to_collect", "notes"};
  struct Case {
    std::string body;
    std::string field;
    std::optional<std::string> stored;  // none: left as created
  };
  const std::vector<Case> cases = {
      {R"({"customer_name":null})", "customer_name", {}},
      {R"({"customer_name":"  "})", "customer_name", "  "},
      {R"({"customer_phone":null})", "customer_phone", {}},
      {R"({"address":null})", "address", {}},
      {R"({"address":""})", "address", ""},
      {R"({"district":null})", "district", "NULL"},
      {R"({"landmark":null})", "landmark", "NULL"},
      {R"({"delivery_zone_id":null})", "delivery_zone_id", "NULL"},
      {R"({"delivery_fee":null})", "delivery_fee", {}},
      {R"({"delivery_fee":0})", "delivery_fee", "0.0"},
      {R"({"payment_method":null})", "payment_method", "NULL"},
      {R"({"payment_method":"bitcoin"})", "payment_method", "bitcoin"},
      {R"({"amount_to_collect":null})", "amount_to_collect", "NULL"},
      {R"({"amount_to_collect":0})", "amount_to_collect", "0.0"},
      {R"({"notes":null})", "notes", "NULL"},
      {R"({"other":1})", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto id = filled();
    std::vector<std::string> expected;
    // Read before the edit, so the columns the case does not name must keep their value: with a
    // fee of 0, delivery_fee becomes 0.0 and amount_to_collect stays 3025.0.
    for (const auto& name : columns) expected.push_back(name == c.field && c.stored ? *c.stored : ticket(id, name));
    const auto reply = edit(id, c.body);
    ASSERT_EQ(reply.status, 200u) << reply.body;
    for (std::size_t i = 0; i < columns.size(); ++i) EXPECT_EQ(ticket(id, columns[i]), expected[i]) << columns[i];
  }
}

TEST_F(DeliveryEdit, ChangesOnlyWhatItIsGivenAndAnnouncesIt) {
  const auto id = filled();
  // A delivered ticket can still be edited.
  set_ticket(id, "delivery_status = 'livree'");
  take_events();
  clock->advance(std::chrono::seconds(30));
  const auto reply = edit(id, R"({"delivery_fee": 1000})");
  ASSERT_EQ(reply.status, 200u) << reply.body;
  EXPECT_EQ(reply.json()["delivery_fee"], 1000.0);
  // Still 3000 + 25, although the fee is now 1000.
  EXPECT_EQ(reply.json()["amount_to_collect"], 3025.0) << "never recomputed";
  EXPECT_EQ(reply.json()["updated_at"], "2026-03-14T10:00:30+00:00");
  EXPECT_EQ(column("orders", "total", "id = ?", id), "25.0");
  const auto events = take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "delivery.order.updated");
  EXPECT_EQ(events[0].data.dump(), json({{"order_id", id}}).dump());

  clock->advance(std::chrono::seconds(30));
  // An empty edit is accepted too: it moves updated_at and is announced like one that changes a
  // column.
  ASSERT_EQ(edit(id, "{}").status, 200u);
  EXPECT_EQ(ticket(id, "updated_at"), "2026-03-14T10:01:00+00:00");
  EXPECT_EQ(event_names(), std::vector<std::string>{"delivery.order.updated"});
}

TEST_F(DeliveryEdit, AFailingFieldChangesNothingAndAnnouncesNothing) {
  const auto id = filled();
  const auto before = ticket(id, "customer_name || updated_at");
  take_events();
  // Without this step a rewritten updated_at would equal the old one and go unnoticed.
  clock->advance(std::chrono::seconds(30));
  // The name alone would be accepted; the zone id matches no row, so the name must not be stored
  // either.
  const auto reply = edit(id, R"({"customer_name":"Nouveau","delivery_zone_id":"nowhere"})");
  EXPECT_EQ(reply.status, 500u) << reply.body;
  EXPECT_EQ(ticket(id, "customer_name || updated_at"), before);

  // An order without a ticket gets the same answer as an id that does not exist.
  sql("INSERT INTO orders (id, order_number, source, status, created_at, updated_at) VALUES ('dine', 'CMD-D', "
      "'caisse', 'draft', 't0', 't0')");
  for (const auto* target : {"dine", "nowhere"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(edit(target, R"({"notes":"x"})").body, R"({"error":"livraison introuvable"})");
  }
  EXPECT_EQ(edit(id, R"({"delivery_fee":"10"})").status, 422u);
  for (const auto* body :
       {R"({"amount_to_collect":1e12})", R"({"amount_to_collect":-0.5})", R"({"delivery_fee":-5})"}) {
    SCOPED_TRACE(body);
    EXPECT_EQ(edit(id, body).body, R"({"error":"montant invalide"})");
  }
  EXPECT_EQ(ticket(id, "delivery_fee || ' ' || amount_to_collect"), "3000.0 3025.0");
  // Covers each refused edit since the events were last taken.
  EXPECT_EQ(event_names(), std::vector<std::string>{});
}

}  // namespace
}  // namespace zel::test
