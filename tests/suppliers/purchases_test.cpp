/*
 * Follows a purchase from the request to everything it touches: its total, its lines, the stock
 * levels and prices, the movements, the activity log and the event sent. The goods of a line move
 * only when the line names a stock item, and all the writes stand or fall together, which one test
 * shows with a bad line after a good one. Events are drained before the request under test, so
 * that what remains belongs to it. The refusal table fixes the order of the checks and the bounds
 * on quantities, prices, totals and number of lines.
 */
#include <gtest/gtest.h>

#include "suppliers/fixture.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

// Adds nothing to its base; it exists to give these tests a suite name of their own.
class SupplierPurchases : public SupplierDesk {};

TEST_F(SupplierPurchases, TotalsAreSummedInLineOrderUnrounded) {
  const auto id = supplier("Marche");
  struct Case {
    std::string name;
    json items;
    std::string total;  // as the reply writes it
  };
  // The total is the sum of quantity times price, taken from the first line to the last: 2 x 1500
  // + 0.5 x 3000 = 4500. Order matters in the last digit, as (0.1 + 0.2) + 0.3 gives
  // 0.6000000000000001 while starting from the last line would give 0.6. Nothing is rounded, so 3
  // x 0.1 keeps its tail. The last case uses the array form of a line, which is stock item, label,
  // quantity, price, and shows that zero and negative values are accepted: 0 x 5 + 2 x -1 = -2.
  const std::vector<Case> cases = {
      {"two lines",
       json::array({{{"label", "a"}, {"quantity", 2}, {"unit_price", 1500}},
                    {{"label", "b"}, {"quantity", 0.5}, {"unit_price", 3000}}}),
       "4500.0"},
      {"unrounded", json::array({{{"label", "c"}, {"quantity", 3}, {"unit_price", 0.1}}}), "0.30000000000000004"},
      {"line order",
       json::array({{{"label", "d"}, {"quantity", 1}, {"unit_price", 0.1}},
                    {{"label", "e"}, {"quantity", 1}, {"unit_price", 0.2}},
                    {{"label", "f"}, {"quantity", 1}, {"unit_price", 0.3}}}),
       "0.6000000000000001"},
      {"zero and negative", json::array({json::array({nullptr, "g", 0, 5}), json::array({nullptr, "h", 2, -1})}),
       "-2.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = record_purchase({{"supplier_id", id}, {"items", c.items}}, gerant.headers);
    ASSERT_EQ(r.status, 200u) << r.body;
    // Looks in the text and not in the parsed value, because the digits as written are what is
    // being tested.
    EXPECT_NE(r.body.find("\"total_amount\":" + c.total + ","), std::string::npos) << r.body;
    const auto purchase = r.json()["purchase"];
    EXPECT_EQ(purchase["amount_paid"], 0);
    EXPECT_EQ(purchase["status"], "non_paye");
    // The request gives no date, so the purchase takes its time of creation.
    EXPECT_EQ(purchase["purchase_date"], purchase["created_at"]);
    EXPECT_EQ(purchase["created_by_user_id"], gerant.id);
    // The reply carries the purchase and nothing else; its lines have to be fetched with a read.
    EXPECT_EQ(r.json().size(), 1u);
  }
}

TEST_F(SupplierPurchases, StockedLinesBringTheGoodsInAtThePricePaid) {
  const auto id = supplier("Boucherie Ali", "viande");
  // Deactivated on purpose before the purchase: an inactive supplier can still be bought from.
  ASSERT_EQ(send("DELETE", "/api/suppliers/" + id, json::object(), gerant.headers).status, 200u);
  const auto beef = item({.name = "Boeuf", .quantity = 10, .purchase_price = 1});
  const auto salt = item({.name = "Sel", .quantity = 3});
  // Shares its name with a line below that has no stock item, to show that a label alone doesn't
  // link a line to the stock.
  const auto untouched = item({.name = "Eau", .quantity = 7, .purchase_price = 9});
  // Drops whatever the setup sent, so that the count of one event below is the purchase's own.
  take_events();

  // The this-> is needed: the new variable is already in scope in its own initializer and hides
  // the method of the same name.
  const auto purchase =
      this->purchase(id, json::array({
                             {{"stock_item_id", beef}, {"label", "Boeuf 1"}, {"quantity", 4}, {"unit_price", 2}},
                             {{"label", "Sac"}, {"quantity", 1}, {"unit_price", 100}},
                             {{"stock_item_id", nullptr}, {"label", "Eau"}, {"quantity", 5}, {"unit_price", 1}},
                             {{"stock_item_id", beef}, {"label", "Boeuf 2"}, {"quantity", 6}, {"unit_price", 3}},
                             {{"stock_item_id", salt}, {"label", "Sel"}, {"quantity", -1}, {"unit_price", -2}},
                         }));
  // Two lines on one item: both move it, the later price stays.
  EXPECT_EQ(level(beef), 20);
  EXPECT_EQ(sql_text("SELECT purchase_price || ' ' || supplier FROM stock_items WHERE id = ?", beef),
            "3.0 Boucherie Ali");
  // A negative quantity takes goods out, 3 - 1 = 2, though it is still recorded as an entree. The
  // negative price is taken over as well.
  EXPECT_EQ(level(salt), 2);
  EXPECT_EQ(sql_text("SELECT purchase_price FROM stock_items WHERE id = ?", salt), "-2.0");
  // Level, price and the absent supplier are all unchanged, although a line called Eau was bought.
  EXPECT_EQ(level(untouched), 7);
  EXPECT_EQ(
      sql_text("SELECT purchase_price || ' ' || COALESCE(supplier, 'none') FROM stock_items WHERE id = ?", untouched),
      "9.0 none");
  // Joins all movements into one text, so an extra or missing one fails too. The comparison inside
  // the query yields 1 when the movement carries the same time as the purchase. Three movements
  // for five lines: the two lines without a stock item leave none.
  EXPECT_EQ(sql_text("SELECT group_concat(movement_type || ' ' || quantity || ' ' || reason || ' ' || "
                     "created_by_user_id || ' ' || (created_at = ?), '|') FROM stock_movements",
                     purchase["purchase_date"].get<std::string>()),
            "entree 4.0 Achat fournisseur : Boucherie Ali " + gerant.id +
                " 1|entree 6.0 Achat fournisseur : Boucherie Ali " + gerant.id +
                " 1|entree -1.0 Achat fournisseur : Boucherie Ali " + gerant.id + " 1");

  // One activity row, one event, and no stock event.
  EXPECT_EQ(sql_text("SELECT user_id || ' ' || action || ' ' || module || ' ' || detail FROM activity_log"),
            gerant.id + " supplier.purchase.created supplier_purchase Boucherie Ali");
  const auto events = take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "supplier.purchase.created");
  EXPECT_EQ(events[0].table_id, std::nullopt);
  EXPECT_EQ(events[0].data, json({{"purchase_id", purchase["id"]}}));

  // The read: lines in request order with their subtotals, no payment yet.
  const auto read = read_purchase(purchase["id"]);
  // A read returns the very record that creation replied with.
  EXPECT_EQ(read["purchase"], purchase);
  ASSERT_EQ(read["items"].size(), 5u);
  std::vector<std::string> labels;
  for (const auto& line : read["items"]) labels.push_back(line["label"]);
  EXPECT_EQ(labels, (std::vector<std::string>{"Boeuf 1", "Sac", "Eau", "Boeuf 2", "Sel"}));
  // The line's id is generated, so it is taken from the reply itself; everything else is fixed,
  // including the subtotal 6 x 3 = 18. Comparing whole objects also rules out extra members.
  EXPECT_EQ(read["items"][3], json({{"id", read["items"][3]["id"]},
                                    {"purchase_id", purchase["id"]},
                                    {"stock_item_id", beef},
                                    {"label", "Boeuf 2"},
                                    {"quantity", 6},
                                    {"unit_price", 3},
                                    {"subtotal", 18}}));
  EXPECT_EQ(read["items"][2]["stock_item_id"], nullptr);
  EXPECT_EQ(read["payments"], json::array());
}

// The good line comes first so that there is something to undo: by the time the second line breaks
// the foreign key, the first could already have moved stock and changed the item's supplier.
TEST_F(SupplierPurchases, ABadLineRollsBackTheWholePurchase) {
  const auto id = supplier("Marche");
  const auto rice = item({.name = "Riz", .quantity = 10});
  take_events();
  const auto r = record_purchase(
      {{"supplier_id", id},
       {"items", json::array({{{"stock_item_id", rice}, {"label", "Riz"}, {"quantity", 5}, {"unit_price", 2}},
                              {{"stock_item_id", "nowhere"}, {"label", "x"}, {"quantity", 1}, {"unit_price", 1}}})}},
      gerant.headers);
  EXPECT_EQ(r.status, 500u);
  EXPECT_NE(r.body.find("FOREIGN KEY"), std::string::npos) << r.body;
  // The purchase's own row is on the list too, along with the activity entry, so nothing may be
  // left of the attempt.
  for (const auto* table : {"supplier_purchases", "supplier_purchase_items", "stock_movements", "activity_log"}) {
    EXPECT_EQ(count(table), 0) << table;
  }
  // Would be 15 if the first line's 5 had survived.
  EXPECT_EQ(level(rice), 10);
  // Works without a WHERE because rice is the only stock item in this test.
  EXPECT_EQ(sql_text("SELECT COALESCE(supplier, 'none') FROM stock_items"), "none");
  // An event must not announce a purchase that was rolled back.
  EXPECT_TRUE(take_events().empty());
}

TEST_F(SupplierPurchases, RefusalsComeInTheirOrder) {
  const auto id = supplier("Marche");
  const auto line = json{{"label", "a"}, {"quantity", 1}, {"unit_price", 1}};
  const auto rice = item({.name = "Riz", .quantity = 10});
  // 1 x 1e9 is just within the bound for one line. Three of them add up to 3e9, so the case that
  // repeats it can only fail on the purchase's total.
  const auto at_the_bound = json{{"stock_item_id", rice}, {"label", "Riz"}, {"quantity", 1}, {"unit_price", 1e9}};
  const std::string deserialize = "Failed to deserialize the JSON body into the target type: ";
  struct Case {
    std::string name;
    std::string body;
    HeaderList headers;
    unsigned status;
    std::string reply_start;
  };
  // Body shape is checked before the token, and the token before the role: the serveur's empty
  // list for an unknown supplier gives 403. The same body from the gerant gives 400, so an empty
  // list is noticed before the supplier is looked up. The line total has a bound of its own, as
  // 1e6 and 1e6 pass separately but their product is 1e12. The limit on lines is tried at 501, one
  // more than allowed.
  const std::vector<Case> cases = {
      {"no items, no token", json{{"supplier_id", id}}.dump(), {}, 422, deserialize},
      {"a line without label",
       json{{"supplier_id", id}, {"items", {{{"quantity", 1}, {"unit_price", 1}}}}}.dump(),
       {},
       422,
       deserialize},
      {"a quantity as text",
       json{{"supplier_id", id}, {"items", {{{"label", "a"}, {"quantity", "1"}, {"unit_price", 1}}}}}.dump(),
       {},
       422,
       deserialize},
      {"array of three", json::array({id, nullptr, nullptr}).dump(), {}, 422, deserialize},
      {"no token", json{{"supplier_id", id}, {"items", {line}}}.dump(), {}, 401, kUnauthorized},
      {"serveur", json{{"supplier_id", "nowhere"}, {"items", json::array()}}.dump(), staff_member("serveur").headers,
       403, kForbidden},
      {"no line, unknown supplier", json{{"supplier_id", "nowhere"}, {"items", json::array()}}.dump(), gerant.headers,
       400, R"({"error":"au moins un article est requis"})"},
      {"unknown supplier", json{{"supplier_id", "nowhere"}, {"items", {line}}}.dump(), gerant.headers, 404,
       R"({"error":"fournisseur introuvable"})"},
      {"quantity past the bound",
       json{{"supplier_id", id}, {"items", {{{"label", "a"}, {"quantity", 2e9}, {"unit_price", 1}}}}}.dump(),
       gerant.headers, 400, kQuantityRefused},
      {"price past the bound",
       json{{"supplier_id", id}, {"items", {{{"label", "a"}, {"quantity", 1}, {"unit_price", -2e9}}}}}.dump(),
       gerant.headers, 400, R"({"error":"montant invalide"})"},
      {"line total past the bound",
       json{{"supplier_id", id}, {"items", {{{"label", "a"}, {"quantity", 1e6}, {"unit_price", 1e6}}}}}.dump(),
       gerant.headers, 400, R"({"error":"montant invalide"})"},
      {"lines at the bound, their total past it",
       json{{"supplier_id", id}, {"items", json(std::vector<json>(3, at_the_bound))}}.dump(), gerant.headers, 400,
       R"({"error":"montant invalide"})"},
      {"too many lines", json{{"supplier_id", id}, {"items", json(std::vector<json>(501, line))}}.dump(),
       gerant.headers, 400, R"({"error":"un achat compte au plus 500 articles"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = send_text("POST", "/api/supplier-purchases", c.body, c.headers);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body.substr(0, c.reply_start.size()), c.reply_start) << r.body;
  }
  // Checked once at the end, since a row left by any of the cases would still be there.
  for (const auto* table : {"supplier_purchases", "supplier_purchase_items", "stock_movements"}) {
    EXPECT_EQ(count(table), 0) << table;
  }
  // The three lines at the bound name this item, so a refusal that came after the stock had moved
  // would show here.
  EXPECT_EQ(level(rice), 10);

  // The array form, texts stored as sent.
  const auto r = send_text("POST", "/api/supplier-purchases",
                           json::array({id, "", nullptr, {json::array({nullptr, "a", 1, 2})}}).dump(), gerant.headers);
  // The array runs supplier, invoice number, notes, lines. The empty invoice number comes back as
  // an empty text and the null notes as null, so the two are kept apart.
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(r.json()["purchase"]["invoice_number"], "");
  EXPECT_EQ(r.json()["purchase"]["notes"], nullptr);
}

TEST_F(SupplierPurchases, TheReadNamesAMissingPurchaseAndListsPaymentsOldestFirst) {
  const auto id = supplier("Marche");
  const auto purchase = this->purchase(id, {{{"label", "a"}, {"quantity", 1}, {"unit_price", 100}}});
  // The amounts fall as time goes on, so a list sorted by rising amount, or newest first, would
  // not match. The tick after each payment gives them distinct times to be ordered by.
  for (const double amount : {30.0, 20.0, 10.0}) {
    ASSERT_EQ(pay({{"purchase_id", purchase["id"]}, {"amount", amount}}, gerant.headers).status, 200u);
    tick();
  }
  const auto read = read_purchase(purchase["id"]);
  std::vector<double> amounts;
  for (const auto& payment : read["payments"]) amounts.push_back(payment["amount"]);
  EXPECT_EQ(amounts, (std::vector<double>{30, 20, 10}));
  // The running sum 30 + 20 + 10, still short of the total of 100.
  EXPECT_EQ(read["purchase"]["amount_paid"], 60);

  const auto missing = get("/api/supplier-purchases/nowhere", gerant.headers);
  EXPECT_EQ(missing.status, 404u);
  EXPECT_EQ(missing.body, R"({"error":"achat introuvable"})");
  // The purchase exists here, so the missing token alone is the reason for the refusal.
  EXPECT_EQ(get("/api/supplier-purchases/" + purchase["id"].get<std::string>(), {}).status, 401u);
}

}  // namespace
}  // namespace zel::test
