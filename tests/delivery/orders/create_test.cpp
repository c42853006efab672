/*
 * Checks the creation of a delivery, which in one request writes an order with its lines, a
 * ticket, a customer card, a history row and an activity entry. Bodies start from delivery_body()
 * and change the fields under test. The tests cover refusals that must leave no rows behind, the
 * choice of the fee, the trimming and the order of events, and the reuse of one card per phone,
 * also when requests arrive together.
 */
#include <gtest/gtest.h>

#include "delivery/orders/fixture.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

class DeliveryCreation : public DeliveryDesk {
 protected:
  HttpResponse create(const json& body, const HeaderList& headers) {
    return send("POST", "/api/delivery/orders", body, headers);
  }
  // What a refused creation must leave untouched.
  std::vector<std::int64_t> stored() {
    // Six row counts compared as one list, so a creation that stopped halfway shows in the table
    // it had already reached.
    return {count("orders"),
            count("order_items"),
            count("delivery_orders"),
            count("delivery_customers"),
            count("delivery_status_history"),
            count("activity_log")};
  }
};

TEST_F(DeliveryCreation, RefusalsStoreNothing) {
  const auto serveur = staff_member("serveur");
  // The zone is created and then deleted, which gives an id that is real in form but no longer
  // names a zone.
  const auto gone = zone(4000);
  sql("DELETE FROM delivery_zones WHERE id = ?", gone);
  // Returns a fresh valid body with one key replaced, so a refusal can only come from that key.
  auto with = [&](const std::string& key, const json& value) {
    auto body = delivery_body();
    body[key] = value;
    return body;
  };
  struct Case {
    std::string name;
    json body;
    HeaderList headers;
    unsigned status;
    std::string error;
  };
  // The bound on the amount holds on both sides and also for a fee taken from a zone, as the zone
  // of -2e9 shows. The last two cases end in a 500, and they too must leave the counts unchanged.
  const std::vector<Case> cases = {
      {"serveur", delivery_body(), serveur.headers, 403, "action non autorisee pour ce role"},
      {"blank phone", with("customer_phone", " \u00a0\u2003"), gerant.headers, 400, "telephone et adresse requis"},
      {"blank address", with("address", "\t\n"), gerant.headers, 400, "telephone et adresse requis"},
      {"no line", with("items", json::array()), gerant.headers, 400,
       "une commande doit avoir une table ou au moins un article"},
      {"fee past the bound", with("delivery_fee", 2e9), gerant.headers, 400, "montant invalide"},
      {"zone of a fee past the bound", with("delivery_zone_id", zone(-2e9)), gerant.headers, 400, "montant invalide"},
      {"address too long", with("address", std::string(1001, 'a')), gerant.headers, 400,
       "texte trop long : address (1000 caracteres au plus)"},
      {"unknown channel", with("order_channel", "pigeon"), gerant.headers, 500, ""},
      {"deleted zone", with("delivery_zone_id", gone), gerant.headers, 500, ""},
  };
  // One snapshot serves the whole loop, since no case is allowed to add a row.
  const auto before = stored();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = create(c.body, c.headers);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    // An empty error means that only the status is checked.
    if (!c.error.empty()) {
      EXPECT_EQ(reply.json()["error"], c.error);
    }
    EXPECT_EQ(stored(), before);
  }
  EXPECT_EQ(event_names(), std::vector<std::string>{});
}

TEST_F(DeliveryCreation, TheFeeIsTheOneGivenElseTheZonesAndTheAmountToCollectAddsItToTheTotal) {
  const auto zone_fee = zone(3000);
  const auto inactive = zone(1500, false);
  const auto discount = zone(-2000);
  struct Case {
    std::string name;
    std::optional<double> fee;
    std::optional<std::string> zone_id;
    double expected;
  };
  // A fee in the body wins over the zone's, even when it is zero or negative, and an inactive zone
  // still supplies its fee. The amount to collect is the total of 25 plus the fee: 3025 with the
  // zone's 3000, and -1975 with the zone's -2000.
  const std::vector<Case> cases = {
      {"given, over a zone", 2500.5, zone_fee, 2500.5},
      {"zero, over a zone", 0.0, zone_fee, 0},
      {"from the zone", {}, zone_fee, 3000},
      {"from an inactive zone", {}, inactive, 1500},
      {"negative, over a zone", -200.0, zone_fee, -200},
      {"from a zone of a negative fee", {}, discount, -2000},
      {"none", {}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto body = delivery_body();
    // This tests whether a fee is present, not its value, so 0.0 is sent while an absent fee
    // leaves the key out of the body.
    if (c.fee) body["delivery_fee"] = *c.fee;
    if (c.zone_id) body["delivery_zone_id"] = *c.zone_id;
    const auto reply = create(body, gerant.headers);
    ASSERT_EQ(reply.status, 200u) << reply.body;
    const auto detail = reply.json();
    // The total stays at 25 in every case because the fee is not part of it.
    EXPECT_EQ(detail["total"], 25.0);
    EXPECT_EQ(detail["delivery"]["delivery_fee"], c.expected);
    EXPECT_EQ(detail["delivery"]["amount_to_collect"], 25.0 + c.expected);
    // The zone is recorded even when its fee was overridden, and json() stands for null when there
    // was none.
    EXPECT_EQ(detail["delivery"]["delivery_zone_id"], c.zone_id ? json(*c.zone_id) : json());
  }
}

TEST_F(DeliveryCreation, StoresTheTicketTrimmedWithItsHistoryActivityAndEventsInOrder) {
  // Phone, name and address are padded with ordinary, non-breaking and wide spaces, which must all
  // go. The district is padded too but is kept as sent.
  auto body = delivery_body(" \u00a0034 11 000 00\u2003");
  body["customer_name"] = "\u3000 Soa Rakoto ";
  body["address"] = "  Lot II A 12 ";
  body["district"] = " Analakely ";
  body["landmark"] = "Pharmacie";
  body["payment_method"] = "mobile_money";
  body["notes"] = "Sonner deux fois";
  const auto reply = create(body, gerant.headers);
  ASSERT_EQ(reply.status, 200u) << reply.body;
  const auto detail = reply.json();
  const std::string id = detail["id"];
  // The order's own fields stand at the top level of the reply, with the ticket nested under
  // "delivery".
  EXPECT_FALSE(detail.contains("order"));
  EXPECT_EQ(detail["status"], "draft");
  EXPECT_EQ(detail["order_type"], "delivery");
  EXPECT_EQ(detail["order_channel"], "telephone");
  EXPECT_EQ(detail["source"], "caisse");
  EXPECT_EQ(detail["notes_client"], "Sonner deux fois");
  EXPECT_EQ(detail["table_id"], nullptr);
  EXPECT_EQ(detail["items"].size(), 1u);
  const auto& ticket = detail["delivery"];
  EXPECT_EQ(ticket["order_id"], id);
  EXPECT_EQ(ticket["customer_name"], "Soa Rakoto");
  EXPECT_EQ(ticket["customer_phone"], "034 11 000 00");
  EXPECT_EQ(ticket["address"], "Lot II A 12");
  EXPECT_EQ(ticket["district"], " Analakely ");
  EXPECT_EQ(ticket["payment_method"], "mobile_money");
  EXPECT_EQ(ticket["delivery_status"], "en_attente_livreur");
  EXPECT_EQ(ticket["driver_id"], nullptr);
  EXPECT_EQ(ticket["estimated_delivery_time"], nullptr);
  EXPECT_EQ(ticket["settled"], 0);
  EXPECT_EQ(ticket["created_at"], ticket["updated_at"]);

  const std::string ticket_id = ticket["id"];
  // The first history row has an empty from_status, not NULL, because a NULL would make the whole
  // joined text NULL.
  EXPECT_EQ(column("delivery_status_history", "from_status || '>' || to_status || '>' || changed_by_user_id",
                   "delivery_order_id = ?", ticket_id),
            ">en_attente_livreur>" + gerant.id);
  EXPECT_EQ(column("delivery_status_history", "reason IS NULL", "delivery_order_id = ?", ticket_id), "1");
  EXPECT_EQ(column("activity_log", "module || '|' || detail || '|' || user_id", "action = 'delivery.order_created'"),
            "delivery|Soa Rakoto|" + gerant.id);
  // Found by the trimmed phone, so that is the form in which the card stores it.
  EXPECT_EQ(column("delivery_customers", "name || '|' || address || '|' || district", "phone = '034 11 000 00'"),
            "Soa Rakoto|Lot II A 12| Analakely ");

  const auto events = take_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event, "order.created");
  EXPECT_EQ(events[1].event, "delivery.order.created");
  EXPECT_EQ(events[1].table_id, std::nullopt);
  // Comparing the dumps compares the text sent, including the order of its keys, which json writes
  // alphabetically.
  EXPECT_EQ(events[1].data.dump(), json({{"delivery_order_id", ticket_id}, {"order_id", id}}).dump());
}

TEST_F(DeliveryCreation, AKnownPhoneRefreshesTheCardAndKeepsItsNotesAndFlag) {
  auto first = delivery_body();
  first["district"] = "Isotry";
  first["landmark"] = "Marche";
  ASSERT_EQ(create(first, gerant.headers).status, 200u);
  // Marks the card with values that a creation would not write, so the check below can tell a
  // refreshed card from a replaced one.
  sql("UPDATE delivery_customers SET notes = 'client fidele', flagged = 1, created_at = 'first'");
  // The same phone as in the first body once trimmed, otherwise a second card would appear.
  auto second = delivery_body(" 0341100000 ");
  second["customer_name"] = "  ";
  second["address"] = "Lot IV B";
  second["landmark"] = "Eglise";
  ASSERT_EQ(create(second, gerant.headers).status, 200u) << "a flagged customer is still served";
  EXPECT_EQ(count("delivery_customers"), 1);
  // The second creation overwrites name, address, district and landmark even when it brings
  // nothing: the blank name becomes empty and the missing district becomes NULL, replacing
  // "Isotry". Notes, flag and creation date survive.
  EXPECT_EQ(sql_text("SELECT name || '|' || address || '|' || COALESCE(district, 'NULL') || '|' || landmark || '|' || "
                     "notes || '|' || flagged || '|' || created_at FROM delivery_customers"),
            "|Lot IV B|NULL|Eglise|client fidele|1|first");
  EXPECT_EQ(count("delivery_orders"), 2);
}

TEST_F(DeliveryCreation, ParallelCreationsForOneNewPhoneShareOneCard) {
  // Six requests compete to create the same card. Those that lose must use the existing card and
  // still succeed, which is why six orders and one card are expected.
  const auto replies = at_once(6, [&](HttpClient& own, int) {
    return own.send_json("POST", "/api/delivery/orders", delivery_body("0329900000"), gerant.headers);
  });
  for (const auto& reply : replies) EXPECT_EQ(reply.status, 200u) << reply.body;
  EXPECT_EQ(count("delivery_customers WHERE phone = '0329900000'"), 1);
  EXPECT_EQ(count("delivery_orders"), 6);
  EXPECT_EQ(count("orders"), 6);
}

}  // namespace
}  // namespace zel::test
