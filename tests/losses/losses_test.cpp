/*
 * Covers the record of losses: recording one, validating it, deleting it and listing them. A loss
 * that names a stock item also lowers its level and adds a stock movement, so the tests read those
 * tables beside the reply, the events and the activity log. Refused or failed requests must leave
 * them untouched. Once written, the stock effect stands by itself and outlives the deletion of the
 * loss.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "stock/fixture.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

class Losses : public StockRoom {
 protected:
  HttpResponse record(const json& body, const HeaderList& headers) {
    return send("POST", "/api/losses", body, headers);
  }
  // Records as the gerant and expects success; tests of refusals call record instead to see the
  // raw response.
  json recorded(const json& body) {
    const auto r = record(body, gerant.headers);
    EXPECT_EQ(r.status, 200u) << r.body;
    return r.json();
  }
  // Reads as a livreur, a role that may see the list although it may not record a loss.
  json list(const std::string& query = "") {
    const auto r = get("/api/losses" + query, staff_member("livreur").headers);
    EXPECT_EQ(r.status, 200u) << r.body;
    return r.json();
  }
};

TEST_F(Losses, TheCostIsGivenOrDerivedFromThePurchasePrice) {
  const auto priced = item({.name = "Beurre", .quantity = 100, .purchase_price = 2.5});
  const auto unpriced = item({.name = "Eau", .quantity = 100});
  struct Case {
    std::string name;
    json body;
    double cost;
  };
  // A given cost is the total and is kept as it is, even 0 or negative: 12.5 for 4 units stays
  // 12.5. Otherwise it is quantity times purchase price, 4 x 2.5 = 10, with a quantity of 1 when
  // none is sent. Without an item or a price it is 0.
  const std::vector<Case> cases = {
      {"given, not multiplied", {{"stock_item_id", priced}, {"quantity", 4}, {"estimated_cost", 12.5}}, 12.5},
      {"given zero, no price read", {{"stock_item_id", priced}, {"quantity", 4}, {"estimated_cost", 0}}, 0},
      {"given negative", {{"quantity", 2}, {"estimated_cost", -3}}, -3},
      {"derived", {{"stock_item_id", priced}, {"quantity", 4}}, 10},
      {"derived, default quantity", {{"stock_item_id", priced}}, 2.5},
      {"null price", {{"stock_item_id", unpriced}, {"quantity", 4}}, 0},
      {"no item", {{"quantity", 4}}, 0},
      {"null cost reads as absent", {{"stock_item_id", priced}, {"quantity", 2}, {"estimated_cost", nullptr}}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto body = c.body;
    // Set on each body here, so that the table above shows only the fields that decide the cost.
    body["loss_type"] = "casse";
    body["label"] = c.name;
    const auto loss = recorded(body);
    EXPECT_EQ(loss["estimated_cost"], c.cost);
    EXPECT_EQ(loss["quantity"], body.value("quantity", 1.0));
  }
}

TEST_F(Losses, ALossOfAStockItemTakesItOutOfStockInTheSameTransaction) {
  // The level starts below its threshold of 10 and falls further, yet the loss remains the only
  // event checked for below.
  const auto id = item({.name = "Oeufs", .quantity = 3, .min_threshold = 10});
  const auto loss = recorded({{"loss_type", "peremption"},
                              {"label", "Boite cassee"},
                              {"stock_item_id", id},
                              {"quantity", 5},
                              {"reason", "chute"}});
  // 3 - 5 = -2: the level may go below zero, and a loss larger than the stock is not refused.
  EXPECT_EQ(level(id), -2);
  // The movement's quantity is positive, its direction being given by the type "perte". Its reason
  // is the label of the loss, not the loss's own reason "chute". The query has no WHERE because
  // the table holds this single row.
  EXPECT_EQ(sql_text("SELECT movement_type || ' ' || quantity || ' ' || reason || ' ' || created_by_user_id FROM "
                     "stock_movements"),
            "perte 5.0 Boite cassee " + gerant.id);
  // The loss names its own id, its reason, its author; not yet validated.
  EXPECT_NE(loss["id"], sql_text("SELECT id FROM stock_movements"));
  EXPECT_EQ(loss["reason"], "chute");
  EXPECT_EQ(loss["created_by_user_id"], gerant.id);
  EXPECT_EQ(loss["validated_by_user_id"], nullptr);

  // The only event is the loss, its keys sorted; the activity row names the label.
  const auto events = take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "loss.recorded");
  EXPECT_EQ(events[0].table_id, std::nullopt);
  EXPECT_EQ(events[0].data, loss);
  EXPECT_EQ(sql_text("SELECT action || ' ' || module || ' ' || detail FROM activity_log"),
            "loss.recorded losses Boite cassee");

  // Without a stock item, any type: no movement.
  recorded({{"loss_type", "stock"}, {"label", ""}, {"quantity", 2}});
  // Still the one movement of the first loss: the type "stock" alone does not touch the stock,
  // only a named item does.
  EXPECT_EQ(count("stock_movements"), 1);
  EXPECT_EQ(level(id), -2);
}

TEST_F(Losses, RefusalsComeInTheirOrderAndWriteNothing) {
  const auto id = item({.name = "Pain", .quantity = 5});
  const auto caissier = staff_member("caissier");
  // Names a real stock item in each body, so that the level checked at the end would show a
  // refusal that had taken stock out.
  auto body = [&](const std::string& type, double quantity) {
    return json{{"loss_type", type}, {"label", "x"}, {"stock_item_id", id}, {"quantity", quantity}};
  };
  struct Case {
    std::string name;
    HeaderList headers;
    json body;
    unsigned status;
    std::string reply;
  };
  // Several cases break two rules at once, and the reply tells which is checked first: the role
  // before the type, the type before the quantity. Types are matched exactly, so "Casse" and "
  // casse" are both refused. The cost bound holds for negative amounts too, and the long texts are
  // one character past their limits of 200 and 1000.
  const std::vector<Case> cases = {
      {"no token", {}, body("casse", 1), 401, kUnauthorized},
      {"caissier before type", caissier.headers, body("bogus", -1), 403, kForbidden},
      {"livreur", staff_member("livreur").headers, body("casse", 1), 403, kForbidden},
      {"type before quantity", gerant.headers, body("Casse", 0), 400, R"({"error":"type de perte invalide"})"},
      {"blank type", gerant.headers, body(" casse", 1), 400, R"({"error":"type de perte invalide"})"},
      {"zero", gerant.headers, body("casse", 0), 400, R"({"error":"la quantite doit etre positive"})"},
      {"negative", staff_member("serveur").headers, body("casse", -2), 400,
       R"({"error":"la quantite doit etre positive"})"},
      {"quantity past the bound", gerant.headers, body("casse", 2e9), 400, kQuantityRefused},
      {"cost past the bound",
       gerant.headers,
       {{"loss_type", "casse"}, {"label", "x"}, {"estimated_cost", -1e10}},
       400,
       R"({"error":"montant invalide"})"},
      {"long label",
       gerant.headers,
       {{"loss_type", "casse"}, {"label", std::string(201, 'l')}},
       400,
       R"j({"error":"texte trop long : label (200 caracteres au plus)"})j"},
      {"long reason",
       gerant.headers,
       {{"loss_type", "casse"}, {"label", "x"}, {"reason", std::string(1001, 'r')}},
       400,
       R"j({"error":"texte trop long : reason (1000 caracteres au plus)"})j"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = record(c.body, c.headers);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.reply);
  }
  // A null quantity is refused when the body is read, whereas a null estimated_cost counts as
  // absent.
  EXPECT_EQ(send_text("POST", "/api/losses", R"({"loss_type":"casse","label":"x","quantity":null})").status, 422u);

  // A stock item or a dish that names nothing: 500, nothing remains.
  for (const auto& missing : {json{{"stock_item_id", "nowhere"}}, json{{"stock_item_id", ""}},
                              json{{"menu_item_id", "nowhere"}, {"stock_item_id", id}}}) {
    SCOPED_TRACE(missing.dump());
    auto b = missing;
    b["loss_type"] = "casse";
    b["label"] = "x";
    EXPECT_EQ(record(b, gerant.headers).status, 500u);
  }
  EXPECT_EQ(count("loss_records"), 0);
  EXPECT_EQ(count("stock_movements"), 0);
  EXPECT_EQ(count("activity_log"), 0);
  EXPECT_EQ(level(id), 5);
  EXPECT_TRUE(take_events().empty());

  // Every kitchen and floor role may record.
  for (const auto& role : {"admin", "chef_cuisine", "chef_service", "serveur"}) {
    SCOPED_TRACE(role);
    EXPECT_EQ(record(body("plat_prepare", 1), staff_member(role).headers).status, 200u);
  }
}

TEST_F(Losses, ValidationNamesTheLastValidatorAndDeletionKeepsTheStockEffect) {
  const auto id = item({.name = "Creme", .quantity = 10});
  const auto loss = recorded({{"loss_type", "casse"}, {"label", "pot"}, {"stock_item_id", id}, {"quantity", 3}});
  const std::string target = "/api/losses/" + loss["id"].get<std::string>();
  const auto chef = staff_member("chef_service");
  struct Case {
    std::string name;
    HeaderList headers;
    unsigned status;
  };
  // Validating and deleting need a higher role than recording: serveur and chef_cuisine may record
  // a loss but get 403 here.
  for (const auto& c : std::vector<Case>{{"no token", {}, 401},
                                         {"serveur", staff_member("serveur").headers, 403},
                                         {"chef_cuisine", staff_member("chef_cuisine").headers, 403}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(client.request("POST", target + "/validate", "", c.headers).status, c.status);
    EXPECT_EQ(client.request("DELETE", target, "", c.headers).status, c.status);
  }

  auto r = client.request("POST", target + "/validate", "", chef.headers);
  ASSERT_EQ(r.status, 200u);
  EXPECT_EQ(r.json()["validated_by_user_id"], chef.id);
  // A loss already validated can be validated again, and the second name replaces the first.
  r = client.request("POST", target + "/validate", "", admin.headers);
  EXPECT_EQ(r.json()["validated_by_user_id"], admin.id);
  // Starts from the loss as first recorded, so the comparison shows that validation changes this
  // one field only.
  auto expected = loss;
  expected["validated_by_user_id"] = admin.id;
  EXPECT_EQ(r.json(), expected);

  r = client.request("POST", "/api/losses/nowhere/validate", "", gerant.headers);
  EXPECT_EQ(r.status, 404u);
  EXPECT_EQ(r.body, R"({"error":"perte introuvable"})");

  // Drops the events gathered so far, the one from recording the loss among them; otherwise the
  // check for none at the end would fail.
  take_events();
  r = client.request("DELETE", target, "", chef.headers);
  EXPECT_EQ(r.body, R"({"ok":true})");
  // Deleting a loss that is already gone gives the same answer, so the request can be repeated.
  EXPECT_EQ(client.request("DELETE", target, "", chef.headers).body, R"({"ok":true})");
  EXPECT_EQ(count("loss_records"), 0);
  EXPECT_EQ(count("stock_movements"), 1);
  // 10 - 3 = 7: the deletion does not put the quantity back.
  EXPECT_EQ(level(id), 7);
  // Validation and deletion are neither logged nor announced.
  EXPECT_EQ(count("activity_log"), 1);
  EXPECT_TRUE(take_events().empty());
}

TEST_F(Losses, TheListIsTheNewestThreeHundredFromAnInstant) {
  auto connection = server.state().pool->acquire();
  // Writes 301 rows, one more than the list returns, straight into the table to choose their
  // dates. Each day takes 60, one second apart: row 0 falls on March 1 at 10:00:00 and row 300 on
  // March 6 at 10:00:00. The oldest, labelled 0, is the one left out.
  for (int i = 0; i < 301; ++i) {
    db::exec(connection.db(), "INSERT INTO loss_records (id, loss_type, label, created_at) VALUES (?, 'autre', ?, ?)",
             new_id(), std::to_string(i), fmt::format("2026-03-{:02}T10:00:{:02}Z", 1 + i / 60, i % 60));
  }
  const auto all = list();
  ASSERT_EQ(all.size(), 300u);
  EXPECT_EQ(all.front()["label"], "300");
  EXPECT_EQ(all.back()["label"], "1");
  EXPECT_EQ(all.front().size(), 11u);
  // An empty from filters nothing, like none at all.
  EXPECT_EQ(list("?from=").size(), 300u);
  struct Case {
    std::string from;
    std::size_t count;
  };
  // March 5 holds rows 240 to 299 and March 6 holds row 300, hence 61. The bound is inclusive,
  // since the exact instant of row 300 still finds it. When from is given twice the last one
  // counts.
  for (const auto& c : std::vector<Case>{
           {"2026-03-05", 61}, {"2026-03-06T10:00:00Z", 1}, {"2026-04", 0}, {"2026-03-05&from=2026-03-06", 1}}) {
    SCOPED_TRACE(c.from);
    EXPECT_EQ(list("?from=" + c.from).size(), c.count);
  }
  EXPECT_EQ(get("/api/losses", {}).status, 401u);
}

}  // namespace
}  // namespace zel::test
