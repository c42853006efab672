/*
 * Sends requests to the driver endpoints and checks the reply, the stored row and the announced
 * events against one another. The creation and update tests make their drivers through the API,
 * while the list and history tests put rows in place with helpers or SQL and then read them back.
 * Time comes from a clock that the tests move by hand, so timestamps can be compared exactly.
 * Where events are counted after a setup step, take_events() is called first so that earlier ones
 * do not mix in.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "support/delivery_fleet.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

// The two request helpers go through the API while row() reads the table directly, so what was
// stored is checked apart from what the reply claims.
class DeliveryDrivers : public DeliveryFleet {
 protected:
  // EXPECT is used because an ASSERT returns without a value and would not compile in a function
  // that returns json. The body is therefore parsed and returned even when the status check fails.
  json create(const json& body) {
    const auto reply = send("POST", "/api/delivery/drivers", body, gerant.headers);
    EXPECT_EQ(reply.status, 200u) << reply.body;
    return reply.json();
  }
  HttpResponse update(const std::string& id, const json& body, const HeaderList& headers) {
    return send("PATCH", "/api/delivery/drivers/" + id, body, headers);
  }
  // Joins the driver's columns into one string, such as "Rado|034|moto|disponible|1|u1|" followed
  // by updated_at. In SQL a NULL operand makes the whole concatenation NULL, so the nullable
  // columns are spelled out as 'NULL'. With updated_at at the end, a write that changes nothing
  // else still shows.
  std::string row(const std::string& id) {
    return sql_text(
        "SELECT name || '|' || COALESCE(phone, 'NULL') || '|' || COALESCE(vehicle, 'NULL') || '|' || status || '|' "
        "|| active || '|' || COALESCE(user_id, 'NULL') || '|' || updated_at FROM delivery_drivers WHERE id = ?",
        id);
  }
};

TEST_F(DeliveryDrivers, CreationTrimsTheNameAndStartsAvailable) {
  const auto reply = send("POST", "/api/delivery/drivers", {{"name", " \tRado  "}}, gerant.headers);
  ASSERT_EQ(reply.status, 200u) << reply.body;
  // The order of the keys is read from the raw body because nlohmann::json sorts its keys and
  // would lose it.
  EXPECT_EQ(keys_of(reply.body), (std::vector<std::string>{"id", "name", "phone", "vehicle", "status", "active",
                                                           "user_id", "created_at", "updated_at"}));
  const auto driver = reply.json();
  EXPECT_EQ(driver["name"], "Rado");
  EXPECT_EQ(driver["status"], "disponible");
  // The type is checked apart from the value because a JSON 1.0 also compares equal to 1.
  EXPECT_TRUE(driver["active"].is_number_integer());
  EXPECT_EQ(driver["active"], 1);
  EXPECT_TRUE(driver["phone"].is_null() && driver["vehicle"].is_null() && driver["user_id"].is_null());
  EXPECT_EQ(driver["created_at"], kNow);
  EXPECT_EQ(driver["updated_at"], kNow);

  // Texts other than the name are stored as sent; the login link is not checked.
  const auto linked = create({{"name", "Soa"}, {"phone", " 034 "}, {"vehicle", "moto"}, {"user_id", "nobody"}});
  EXPECT_EQ(linked["phone"], " 034 ");
  EXPECT_EQ(create({{"name", "Tiana"}, {"user_id", "nobody"}})["user_id"], "nobody");
  EXPECT_TRUE(event_names().empty());
}

// Refusals differ by cause: a missing name is 422, a name that is empty once trimmed is 400, a
// wrong role is 403 and no token is 401. The non-breaking space in the blank name shows that
// trimming covers more than ASCII spaces.
TEST_F(DeliveryDrivers, CreationRefusals) {
  struct Case {
    std::string name;
    json body;
    HeaderList headers;
    unsigned status;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"blank name", {{"name", " \u00a0 "}}, gerant.headers, 400, "le nom est requis"},
      {"no name", {{"phone", "034"}}, gerant.headers, 422, ""},
      {"long vehicle", {{"name", "Rado"}, {"vehicle", std::string(201, 'v')}}, gerant.headers, 400, ""},
      {"serveur", {{"name", "Rado"}}, serveur.headers, 403, "action non autorisee pour ce role"},
      {"livreur", {{"name", "Rado"}}, livreur.headers, 403, "action non autorisee pour ce role"},
      {"no token", {{"name", "Rado"}}, {}, 401, "non autorise"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_reply(send("POST", "/api/delivery/drivers", c.body, c.headers), c.status, c.error);
  }
  // One count after the loop is enough, since a row stored by any of the cases would still be
  // there.
  EXPECT_EQ(count("delivery_drivers"), 0);
}

TEST_F(DeliveryDrivers, UpdateAppliesTheGivenFieldsAndAnnounces) {
  struct Case {
    std::string name;
    json body;
    std::string expected;  // name|phone|vehicle|status|active|user_id
  };
  // Null means two things here: it clears phone, vehicle and user_id, but leaves name and status
  // as they were. An empty name is stored, although creation refuses a blank one. The expected
  // text leaves out updated_at, which the loop appends.
  const std::vector<Case> cases = {
      {"empty body", json::object(), "Rado|034|moto|disponible|1|u1"},
      {"null phone clears it", {{"phone", nullptr}}, "Rado|NULL|moto|disponible|1|u1"},
      {"null vehicle clears it", {{"vehicle", nullptr}}, "Rado|034|NULL|disponible|1|u1"},
      {"null user_id unlinks", {{"user_id", nullptr}}, "Rado|034|moto|disponible|1|NULL"},
      {"null name keeps it", {{"name", nullptr}, {"status", nullptr}}, "Rado|034|moto|disponible|1|u1"},
      {"empty name is stored", {{"name", ""}}, "|034|moto|disponible|1|u1"},
      {"texts set", {{"phone", "033"}, {"vehicle", "velo"}, {"user_id", "u2"}}, "Rado|033|velo|disponible|1|u2"},
      {"status and active", {{"status", "indisponible"}, {"active", false}}, "Rado|034|moto|indisponible|0|u1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from a driver of its own, so a field cleared by one case cannot leak into
    // the next.
    const auto id =
        create({{"name", "Rado"}, {"phone", "034"}, {"vehicle", "moto"}, {"user_id", "u1"}})["id"].get<std::string>();
    take_events();
    // Without this second, updated_at would equal the creation time and the check could not tell
    // whether the update wrote it. Even the empty body must move it.
    clock->advance(std::chrono::seconds(1));
    const auto reply = update(id, c.body, gerant.headers);
    ASSERT_EQ(reply.status, 200u) << reply.body;
    const auto now = to_rfc3339(clock->now());
    EXPECT_EQ(row(id), c.expected + "|" + now);
    EXPECT_EQ(reply.json()["updated_at"], now);
    EXPECT_TRUE(reply.json()["active"].is_number_integer());
    const auto events = take_events();
    // ASSERT stops the test here because events[0] must not be read from an empty list.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, "delivery.driver.updated");
    EXPECT_EQ(events[0].data, json({{"driver_id", id}}));
  }
}

TEST_F(DeliveryDrivers, RefusedUpdatesChangeNothingAndAnnounceNothing) {
  const auto id = create({{"name", "Rado"}, {"phone", "034"}})["id"].get<std::string>();
  // The snapshot is taken before the clock moves, so a refused update that merely touched
  // updated_at would differ from it.
  const auto before = row(id);
  take_events();
  clock->advance(std::chrono::seconds(1));
  struct Case {
    std::string name;
    std::string id;
    json body;
    HeaderList headers;
    unsigned status;
    std::string error;
  };
  // The first case puts a valid name and a null phone beside a bad status, so a patch applied
  // field by field would show up in the row. A bad status is refused even for an unknown driver,
  // with 400 and not 404. Status words match exactly, with neither case folding nor trimming. The
  // active field is sent as a boolean: the number 0 gets 422, although replies show it as a
  // number.
  const std::vector<Case> cases = {
      {"capitals",
       id,
       {{"name", "Soa"}, {"phone", nullptr}, {"status", "Disponible"}},
       gerant.headers,
       400,
       "statut invalide"},
      {"leading space", id, {{"status", " occupe"}}, gerant.headers, 400, "statut invalide"},
      {"status word before the unknown driver",
       "nobody",
       {{"status", "libre"}},
       gerant.headers,
       400,
       "statut invalide"},
      {"unknown driver", "nobody", {{"name", "Soa"}}, gerant.headers, 404, "livreur introuvable"},
      {"active as a number", id, {{"active", 0}}, gerant.headers, 422, ""},
      {"serveur", id, {{"name", "Soa"}}, serveur.headers, 403, "action non autorisee pour ce role"},
      {"no token", id, {{"name", "Soa"}}, {}, 401, "non autorise"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_reply(update(c.id, c.body, c.headers), c.status, c.error);
    // The row compared is the existing driver's, even in the cases aimed at "nobody".
    EXPECT_EQ(row(id), before);
    EXPECT_TRUE(event_names().empty());
  }
  // Still one row, so updating an unknown id did not create a driver.
  EXPECT_EQ(count("delivery_drivers"), 1);
}

TEST_F(DeliveryDrivers, ListKeepsInactiveDriversInByteOrder) {
  // The names go in unsorted. By first byte they rank A (0x41), Z (0x5a), b (0x62), then 0xc3,
  // which begins the UTF-8 form of the accented capital. An order that ignored case would put
  // "bob" before "Zo".
  driver("bob");
  driver("Zo", "indisponible", 0);
  driver("Alice");
  driver("\xc3\x89mile");
  const auto reply = client.get("/api/delivery/drivers", livreur.headers);
  ASSERT_EQ(reply.status, 200u) << reply.body;
  std::vector<std::string> names;
  for (const auto& d : reply.json()) names.push_back(d["name"].get<std::string>());
  EXPECT_EQ(names, (std::vector<std::string>{"Alice", "Zo", "bob", "\xc3\x89mile"}));
  EXPECT_EQ(client.get("/api/delivery/drivers").status, 401u);
}

TEST_F(DeliveryDrivers, HistoryListsTheCurrentDriversDeliveriesNewestFirst) {
  const auto rado = driver("Rado");
  const auto soa = driver("Soa");
  const auto old = place({.created_at = "2026-03-10T08:00:00+00:00", .driver_id = quoted(rado), .settled = 1});
  const auto recent = place({.created_at = "2026-03-13T08:00:00+00:00",
                             .driver_id = quoted(rado),
                             .delivery_status = "echec",
                             .amount_to_collect = "42.5"});
  // Dated between the two others, this delivery would appear in the middle of Rado's list if the
  // history went by the first driver instead of the current one.
  const auto moved = place({.created_at = "2026-03-12T08:00:00+00:00", .driver_id = quoted(rado)});
  sql("UPDATE delivery_orders SET driver_id = ? WHERE id = ?", soa, moved);

  const auto reply = client.get("/api/delivery/drivers/" + rado + "/orders", livreur.headers);
  ASSERT_EQ(reply.status, 200u) << reply.body;
  const auto rows = reply.json();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["delivery_order_id"], recent);
  EXPECT_EQ(rows[1]["delivery_order_id"], old);
  EXPECT_EQ(rows[0]["amount_to_collect"], 42.5);
  EXPECT_EQ(rows[1]["settled"], 1);
  // Cuts the first object out of the array: position 0 is the bracket, and a length equal to the
  // position of the first closing brace ends exactly on that brace. For [{"a":1}] the brace is at
  // 7, and substr(1, 7) gives {"a":1}. This holds while a row contains no nested object.
  EXPECT_EQ(keys_of(reply.body.substr(1, reply.body.find('}'))),
            (std::vector<std::string>{"delivery_order_id", "order_id", "order_number", "customer_name", "address",
                                      "district", "total", "delivery_fee", "delivery_status", "payment_method",
                                      "amount_to_collect", "settled", "created_at"}));
  const auto of_soa = client.get("/api/delivery/drivers/" + soa + "/orders", livreur.headers).json();
  ASSERT_EQ(of_soa.size(), 1u);
  EXPECT_EQ(of_soa[0]["delivery_order_id"], moved);
  // An unknown driver gets an empty list, not a 404.
  EXPECT_EQ(client.get("/api/delivery/drivers/nobody/orders", livreur.headers).json(), json::array());
}

TEST_F(DeliveryDrivers, HistoryStopsAtTheNewest200) {
  const auto rado = driver("Rado");
  // Makes 201 orders, o1 to o201, one more than the list may return.
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 201) "
      "INSERT INTO orders (id, order_number, source, order_type, total, created_at, updated_at) "
      "SELECT 'o' || i, 'CMD-' || i, 'caisse', 'delivery', 0, 't0', 't0' FROM n");
  // The number is taken from the order id and padded: o7 becomes delivery d007, created at
  // 00:00:00.000007Z. The padding makes text order agree with number order, and the dates lie one
  // microsecond apart, so there are no ties at the cut.
  sql("INSERT INTO delivery_orders (id, order_id, delivery_status, driver_id, created_at, updated_at) "
      "SELECT 'd' || substr('000' || substr(id, 2), -3), id, 'livree', ?, '2026-03-01T00:00:00.' || substr('000000' || "
      "substr(id, 2), -6) || 'Z', 't0' FROM orders",
      rado);
  const auto rows = client.get("/api/delivery/drivers/" + rado + "/orders", admin.headers).json();
  ASSERT_EQ(rows.size(), 200u);
  EXPECT_EQ(rows.front()["delivery_order_id"], "d201");
  // The row left out is d001, the oldest.
  EXPECT_EQ(rows.back()["delivery_order_id"], "d002");
}

}  // namespace
}  // namespace zel::test
