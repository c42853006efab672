/*
 * Drives the delivery customer cards over HTTP and checks both the replies and the rows behind
 * them. Cards are made by upsert, keyed on the trimmed phone, then changed, searched, listed or
 * read in detail with order figures. The fixture sends upserts with the serveur's token, and
 * changes and reads with the livreur's. Time comes from a clock the tests move, so updated_at can
 * be compared exactly, and it also decides the order of the lists. Where a test needs many cards
 * or fixed dates it inserts the rows directly.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "support/delivery_fleet.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

class DeliveryCustomers : public DeliveryFleet {
 protected:
  // A status other than 200 is recorded as a failure but does not stop the helper, which still
  // parses the body.
  json upsert(const json& body) {
    const auto reply = send("POST", "/api/delivery/customers", body, serveur.headers);
    EXPECT_EQ(reply.status, 200u) << reply.body;
    return reply.json();
  }
  HttpResponse change(const std::string& id, const json& body) {
    return send("PATCH", "/api/delivery/customers/" + id, body, livreur.headers);
  }
  // Returns the phones in the order of the reply, so a comparison checks the sorting as well as
  // the matches.
  std::vector<std::string> found(const std::string& target) {
    const auto reply = client.get(target, livreur.headers);
    EXPECT_EQ(reply.status, 200u) << reply.body;
    std::vector<std::string> phones;
    for (const auto& card : reply.json()) phones.push_back(card["phone"].get<std::string>());
    return phones;
  }
  // The clock stands still between calls, so two writes carry the same time unless this is called
  // between them.
  void later() { clock->advance(std::chrono::seconds(1)); }
  std::string now() { return to_rfc3339(clock->now()); }
};

TEST_F(DeliveryCustomers, UpsertCreatesOneCardPerTrimmedPhone) {
  const auto reply =
      send("POST", "/api/delivery/customers", {{"phone", "  0341100000 "}, {"flagged", true}}, serveur.headers);
  ASSERT_EQ(reply.status, 200u) << reply.body;
  EXPECT_EQ(keys_of(reply.body), (std::vector<std::string>{"id", "name", "phone", "address", "district", "landmark",
                                                           "notes", "flagged", "created_at", "updated_at"}));
  const auto card = reply.json();
  EXPECT_EQ(card["phone"], "0341100000");
  // The flag sent with the upsert has no effect: a new card starts at 0, and the PATCH route is
  // what raises it.
  EXPECT_EQ(card["flagged"], 0);
  EXPECT_TRUE(card["notes"].is_null() && card["name"].is_null());
  EXPECT_EQ(card["created_at"], kNow);
  EXPECT_EQ(card["updated_at"], kNow);

  later();
  const auto again = upsert({{"phone", "0341100000"}, {"name", "Soa"}});
  EXPECT_EQ(again["id"], card["id"]);
  EXPECT_EQ(again["created_at"], kNow);
  // The second upsert finds the card by its phone: id and created_at stay, while updated_at moves
  // to the new second.
  EXPECT_EQ(again["updated_at"], now());
  EXPECT_EQ(count("delivery_customers"), 1);
}

TEST_F(DeliveryCustomers, UpsertOfAKnownPhoneKeepsWhatItDoesNotGive) {
  struct Case {
    std::string name;
    json body;
    std::string expected;  // name|address|district|landmark|notes|flagged
  };
  const std::vector<Case> cases = {
      {"phone alone", json::object(), "Soa|Lot 1|Nord|Gare|VIP|1"},
      {"nulls keep", {{"name", nullptr}, {"notes", nullptr}}, "Soa|Lot 1|Nord|Gare|VIP|1"},
      {"empty name replaces", {{"name", ""}}, "|Lot 1|Nord|Gare|VIP|1"},
      {"given texts replace", {{"address", "Lot 2"}, {"notes", "sonner"}}, "Soa|Lot 2|Nord|Gare|sonner|1"},
      {"flag ignored", {{"flagged", false}}, "Soa|Lot 1|Nord|Gare|VIP|1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts again from the same full card, flagged and dated t0, so one case's changes
    // do not leak into the next.
    sql("DELETE FROM delivery_customers");
    sql("INSERT INTO delivery_customers (id, name, phone, address, district, landmark, notes, flagged, created_at, "
        "updated_at) VALUES ('c1', 'Soa', '034', 'Lot 1', 'Nord', 'Gare', 'VIP', 1, 't0', 't0')");
    auto body = c.body;
    // The leading space must be trimmed before the lookup, or this would create a second card
    // instead of finding c1.
    body["phone"] = " 034";
    const auto card = upsert(body);
    EXPECT_EQ(card["id"], "c1");
    // Reading a null as a string throws, so a field wiped to null fails the test instead of
    // passing for an empty text.
    EXPECT_EQ(card["name"].get<std::string>() + "|" + card["address"].get<std::string>() + "|" +
                  card["district"].get<std::string>() + "|" + card["landmark"].get<std::string>() + "|" +
                  card["notes"].get<std::string>() + "|" + std::to_string(card["flagged"].get<int>()),
              c.expected);
    EXPECT_EQ(card["created_at"], "t0");
    // The date moves even when nothing but the phone is given.
    EXPECT_EQ(card["updated_at"], kNow);
  }
}

TEST_F(DeliveryCustomers, UpsertRefusals) {
  struct Case {
    std::string name;
    json body;
    HeaderList headers;
    unsigned status;
    std::string error;
  };
  // The body's shape is judged before the token: the case without a phone also lacks a token and
  // gets 422, while a well-formed body without one gets 401. A wrong type or missing field gives
  // 422; a blank phone or a text of 1001 characters gives 400.
  const std::vector<Case> cases = {
      {"blank phone", {{"phone", " \t "}}, serveur.headers, 400, "le telephone est requis"},
      {"no phone", {{"name", "Soa"}}, {}, 422, ""},
      {"name as a number", {{"phone", "034"}, {"name", 1}}, serveur.headers, 422, ""},
      {"long notes", {{"phone", "034"}, {"notes", std::string(1001, 'n')}}, serveur.headers, 400, ""},
      {"no token", {{"phone", "034"}}, {}, 401, "non autorise"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_reply(send("POST", "/api/delivery/customers", c.body, c.headers), c.status, c.error);
  }
  EXPECT_EQ(count("delivery_customers"), 0);
}

TEST_F(DeliveryCustomers, ParallelUpsertsOfANewPhoneShareOneCard) {
  // Six requests race to create the same phone. Whichever comes first makes the card, and the
  // others must update it and answer 200 with the same id, not fail on a duplicate.
  const auto replies = at_once(server.port(), 6, [&](HttpClient& own, int i) {
    return own.send_json("POST", "/api/delivery/customers", json{{"phone", "0349"}, {"notes", std::to_string(i)}},
                         serveur.headers);
  });
  std::set<std::string> ids;
  for (const auto& reply : replies) {
    ASSERT_EQ(reply.status, 200u) << reply.body;
    ids.insert(reply.json()["id"].get<std::string>());
  }
  EXPECT_EQ(ids.size(), 1u);
  EXPECT_EQ(count("delivery_customers"), 1);
}

TEST_F(DeliveryCustomers, SearchMatchesPhoneOrNameAsTyped) {
  // Inserted oldest first, so that the newest comes first.
  const std::vector<std::pair<std::string, std::string>> cards = {
      {"0341100000", "'Rakoto'"}, {"0331234567", "'RABE'"}, {"034 555", "'Soa'"}, {"0321111", "NULL"}};
  for (std::size_t i = 0; i < cards.size(); ++i) {
    // The dates run from 1 to 4 March, one day per card, so the last card in the list is the first
    // one expected.
    const auto at = quoted("2026-03-0" + std::to_string(i + 1) + "T00:00:00+00:00");
    // Names are already SQL text, quotes included, which lets the last card carry a real NULL;
    // phones and dates are quoted here.
    sql("INSERT INTO delivery_customers (id, name, phone, created_at, updated_at) VALUES (" + quoted(new_id()) + ", " +
        cards[i].second + ", " + quoted(cards[i].first) + ", " + at + ", " + at + ")");
  }
  struct Case {
    std::string query;
    std::vector<std::string> phones;
  };
  // A typed % or _ acts as a wildcard: %25 decodes to % and finds the four cards, and 03_1 matches
  // 0321, 0331 and 0341 but not "034 ". Letter case is ignored, so rab finds RABE. A blank query
  // finds nothing, a missing name does not match the word NULL, and of two q values the last one
  // counts.
  const std::vector<Case> cases = {
      {"", {}},
      {"?q=", {}},
      {"?q=%20%20", {}},
      {"?q=034", {"034 555", "0341100000"}},
      {"?q=%20555", {"034 555"}},
      {"?q=rab", {"0331234567"}},
      {"?q=ako", {"0341100000"}},
      {"?q=%25", {"0321111", "034 555", "0331234567", "0341100000"}},
      {"?q=03_1", {"0321111", "0331234567", "0341100000"}},
      {"?q=NULL", {}},
      {"?q=nobody&q=soa", {"034 555"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(found("/api/delivery/customers/search" + c.query), c.phones);
  }
  EXPECT_EQ(client.get("/api/delivery/customers/search?q=034").status, 401u);
}

TEST_F(DeliveryCustomers, SearchAndListStopAtTheirCaps) {
  // Makes 205 cards from p001 to p205. The numbers are padded with zeros because dates and phones
  // compare as text: without padding, 99 would sort after 205.
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 205) "
      "INSERT INTO delivery_customers (id, phone, created_at, updated_at) "
      "SELECT 'c' || i, 'p' || substr('000' || i, -3), 't0', '2026-03-01T00:00:00.' || substr('000000' || i, -6) "
      "|| 'Z' FROM n");
  const auto searched = found("/api/delivery/customers/search?q=p");
  ASSERT_EQ(searched.size(), 20u);
  EXPECT_EQ(searched.front(), "p205");
  const auto listed = found("/api/delivery/customers");
  ASSERT_EQ(listed.size(), 200u);
  EXPECT_EQ(listed.front(), "p205");
  // The list holds 200 of the 205 cards, newest first, so it runs from 205 down to 6 and the five
  // oldest drop out.
  EXPECT_EQ(listed.back(), "p006");
}

TEST_F(DeliveryCustomers, ChangeWritesTheGivenFieldsAndMovesTheCardFirst) {
  const auto card = upsert({{"phone", "034"}, {"name", "Soa"}, {"address", "Lot 1"}});
  const auto id = card["id"].get<std::string>();
  // A second card with the same date, so that coming first in the list below is due to the change
  // and not to being alone.
  upsert({{"phone", "033"}});
  later();
  // An empty change is accepted and still moves updated_at, which is what brings the card to the
  // front.
  const auto empty = change(id, json::object());
  ASSERT_EQ(empty.status, 200u) << empty.body;
  EXPECT_EQ(empty.json()["updated_at"], now());
  EXPECT_EQ(empty.json()["name"], "Soa");
  EXPECT_EQ(found("/api/delivery/customers").front(), "034");

  // Mixes the ways a field can be given: null keeps the old name, an empty text replaces the
  // district, and the phone is ignored, so a card's key does not change here.
  const auto flagged =
      change(id, {{"flagged", true}, {"name", nullptr}, {"phone", "999"}, {"notes", "impaye"}, {"district", ""}});
  ASSERT_EQ(flagged.status, 200u) << flagged.body;
  const auto changed = flagged.json();
  EXPECT_EQ(changed["flagged"], 1);
  EXPECT_EQ(changed["name"], "Soa");
  EXPECT_EQ(changed["phone"], "034");
  EXPECT_EQ(changed["notes"], "impaye");
  EXPECT_EQ(changed["district"], "");
  EXPECT_EQ(change(id, {{"flagged", false}}).json()["flagged"], 0);

  // The number of cards and the newest date, joined in one text. The clock moves right after, so a
  // refused change that was stored anyway would carry a later date and alter this value.
  const auto before = sql_text("SELECT COUNT(*) || MAX(updated_at) FROM delivery_customers");
  later();
  struct Case {
    std::string name;
    std::string id;
    json body;
    unsigned status;
    std::string error;
  };
  // The flag is read as 0 or 1 in replies but must be sent as a boolean: the number 1 is refused.
  const std::vector<Case> cases = {
      {"flag as a number", id, {{"flagged", 1}}, 422, ""},
      {"unknown card", "nobody", {{"name", "X"}}, 404, "client introuvable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_reply(change(c.id, c.body), c.status, c.error);
  }
  EXPECT_EQ(sql_text("SELECT COUNT(*) || MAX(updated_at) FROM delivery_customers"), before);
  EXPECT_EQ(send("PATCH", "/api/delivery/customers/" + id, json::object(), {}).status, 401u);
}

TEST_F(DeliveryCustomers, DetailFiguresCoverTheNewest50Orders) {
  const auto card = upsert({{"phone", "034"}, {"name", "Soa"}});
  const auto id = card["id"].get<std::string>();
  const auto empty = client.get("/api/delivery/customers/" + id, livreur.headers);
  ASSERT_EQ(empty.status, 200u) << empty.body;
  EXPECT_EQ(keys_of(empty.body),
            (std::vector<std::string>{"id", "name", "phone", "address", "district", "landmark", "notes", "flagged",
                                      "created_at", "updated_at", "total_spent", "order_count", "history"}));
  EXPECT_EQ(empty.json()["order_count"], 0);
  EXPECT_EQ(empty.json()["total_spent"], 0.0);
  EXPECT_EQ(empty.json()["history"], json::array());

  // 60 orders a minute apart: the 10 oldest, paid, fall out of the figures.
  for (int i = 0; i < 60; ++i) {
    // Padded to two digits so that the dates sort as text in the order of their minutes.
    const auto minute = std::string(i < 10 ? "0" : "") + std::to_string(i);
    // Minutes 0 to 9 are paid, then even minutes are paid and odd ones ready, except the last,
    // which is cancelled.
    const auto status = i < 10 || i % 2 == 0 ? "paid" : (i == 59 ? "cancelled" : "ready");
    place({.order_status = status,
           .total = 10,
           .created_at = "2026-03-13T08:" + minute + ":00+00:00",
           .delivery_status = i == 59 ? "annulee" : "livree",
           .phone = "'034'"});
  }
  // This phone begins with the card's own, so matching by prefix would bring 1000 into the
  // figures.
  place({.total = 1000, .phone = "'0340'"});
  const auto reply = client.get("/api/delivery/customers/" + id, livreur.headers);
  ASSERT_EQ(reply.status, 200u) << reply.body;
  const auto detail = reply.json();
  EXPECT_EQ(detail["order_count"], 50);
  // The 50 newest orders are minutes 10 to 59, of which the 25 even ones are paid: 25 times 10
  // gives 250. Counting the ten oldest would give 350. The cancelled order adds no money but keeps
  // its place in the count and the history.
  EXPECT_EQ(detail["total_spent"], 250.0);
  ASSERT_EQ(detail["history"].size(), 50u);
  EXPECT_EQ(detail["history"][0]["status"], "cancelled");
  EXPECT_EQ(detail["history"][0]["created_at"], "2026-03-13T08:59:00+00:00");
  EXPECT_EQ(detail["history"][49]["created_at"], "2026-03-13T08:10:00+00:00");
  // Taken from the raw text because the parsed json sorts its keys and would lose their order. The
  // 11 is the length of the searched text, which leaves the position on the first entry's brace;
  // an entry holds no nested object, so the next closing brace ends it.
  const auto first_entry = reply.body.substr(reply.body.find("\"history\":[") + 11);
  EXPECT_EQ(keys_of(first_entry.substr(0, first_entry.find('}') + 1)),
            (std::vector<std::string>{"order_id", "order_number", "total", "order_type", "status", "created_at"}));

  const auto unknown = client.get("/api/delivery/customers/nobody", livreur.headers);
  EXPECT_EQ(unknown.status, 404u);
  EXPECT_EQ(unknown.json()["error"], "client introuvable");
  EXPECT_EQ(client.get("/api/delivery/customers/" + id).status, 401u);
}

}  // namespace
}  // namespace zel::test
