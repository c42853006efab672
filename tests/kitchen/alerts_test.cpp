/*
 * Drives the kitchen's rupture and call-server routes over HTTP and compares each reply with what
 * the request leaves in the database, the activity log and the published events. A test arranges
 * dishes, tables and orders through the fixture, posts with the chef's headers, then reads the
 * rows back by SQL and the events through take_events. Reading events also empties them, so a case
 * that left some unread would spoil the next one. The tests that loop over cases share one
 * database, so they look at the newest row or at a difference in counts.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kitchen/fixture.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

class Rupture : public KitchenFixture {
 protected:
  HttpResponse report(const std::string& order_id, const std::string& body, const HeaderList& headers) {
    return post_json("/api/kitchen/orders/" + order_id + "/rupture", body, headers);
  }
  // SQL concatenation with NULL gives NULL, so COALESCE spells it out: an untracked dish reads
  // "disponible NULL".
  std::string dish_state(const std::string& id) {
    return sql_text("SELECT status || ' ' || COALESCE(quantity_available, 'NULL') FROM menu_items WHERE id = ?", id);
  }
};

TEST_F(Rupture, TheDishRunsOutAndBothEventsGoOutInOrder) {
  struct Case {
    std::string status;
    std::string quantity;
  };
  // The last case is a dish already in the target state; reporting it again still answers 200 and
  // sends both events.
  const std::vector<Case> cases = {
      {"disponible", "12"}, {"disponible", "NULL"}, {"menu_du_jour", "3"}, {"cache", "NULL"}, {"en_rupture", "0"},
  };
  // Made once, before the loop. The dishes reported below are new ones that are not lines of this
  // order, so the route takes a dish the order does not hold.
  const auto o = order("preparing", table());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status + " " + c.quantity);
    const auto d = dish();
    // The quantity is joined into the statement because a bound "NULL" would arrive as text; here
    // it becomes the SQL literal.
    sql("UPDATE menu_items SET status = ?, quantity_available = " + c.quantity + " WHERE id = ?", c.status, d);
    const auto r = report(o.order.id, json{{"menu_item_id", d}}.dump(), chef);
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.body, R"({"ok":true})");
    EXPECT_EQ(dish_state(d), "en_rupture 0");
    EXPECT_EQ(activity().back(), "kitchen.rupture kitchen " + d + " " + chef_id);
    std::vector<std::string> sent;
    for (const auto& e : take_events()) sent.push_back(e.to_text());
    // The whole text is compared, which pins the order of the events and of their keys. Both have
    // a null table_id although the order sits at a table.
    EXPECT_EQ(sent, (std::vector<std::string>{
                        R"({"event":"kitchen.alert","table_id":null,"data":{"menu_item_id":")" + d +
                            R"(","message":"Rupture de stock signalee","order_id":")" + o.order.id + "\"}}",
                        R"({"event":"menu.updated","table_id":null,"data":{"menu_item_id":")" + d +
                            R"(","status":"en_rupture"}})",
                    }));
  }
}

TEST_F(Rupture, TheMessageGoesOutAsSentOrAsTheDefault) {
  struct Case {
    std::string body_tail;  // after the dish id
    std::string message;
  };
  // A missing or null message takes the default, while an empty string is a message and goes out
  // as it is. Unknown fields are ignored.
  const std::vector<Case> cases = {
      {R"(,"message":"Plus de frites"})", "Plus de frites"},
      {R"(,"message":null})", "Rupture de stock signalee"},
      {R"(,"message":""})", ""},
      {R"(,"extra":[1,{"a":2}]})", "Rupture de stock signalee"},
  };
  const auto d = dish();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body_tail);
    // The body is opened here and closed by the tail, so each tail must bring its own closing
    // brace.
    ASSERT_EQ(report("o1", R"({"menu_item_id":")" + d + "\"" + c.body_tail, chef).status, 200u);
    const auto sent = take_events();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].data["message"], c.message);
  }
  // The body may also be an array read by position: the dish id, then an optional message.
  ASSERT_EQ(report("o1", R"([")" + d + R"("])", chef).status, 200u);
  EXPECT_EQ(take_events()[0].data["message"], "Rupture de stock signalee");
  ASSERT_EQ(report("o1", R"([")" + d + R"(", "Vide"])", chef).status, 200u);
  EXPECT_EQ(take_events()[0].data["message"], "Vide");
}

TEST_F(Rupture, AnUnknownDishOrOrderStillAlerts) {
  // Neither id exists in the database, yet the log and the alert carry both as they were sent.
  const auto r = report("no-order", R"({"menu_item_id":"no-dish"})", chef);
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(activity().back(), "kitchen.rupture kitchen no-dish " + chef_id);
  const auto sent = take_events();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].data,
            (json{{"menu_item_id", "no-dish"}, {"message", "Rupture de stock signalee"}, {"order_id", "no-order"}}));
}

// The requests carry no token, so a 415, 422 or 400 instead of 401 shows that the body is judged
// first.
TEST_F(Rupture, BodiesAreReadBeforeTheCaller) {
  struct Case {
    std::string body;
    std::string content_type;
    unsigned status;
    // Empty when only the status is compared.
    std::string reply;
  };
  const std::string misfit = "Failed to deserialize the JSON body into the target type: ";
  // The column is where the reader stopped, at the closing character: {"message":"x"} is 15
  // characters long, hence column 15. An array that is too short gives 422, one that is too long
  // 400.
  const std::vector<Case> cases = {
      {"{}", "application/json", 422, misfit + "missing field `menu_item_id` at line 1 column 2"},
      {R"({"message":"x"})", "application/json", 422, misfit + "missing field `menu_item_id` at line 1 column 15"},
      {R"({"menu_item_id":null})", "application/json", 422, ""},
      {R"({"menu_item_id":5})", "application/json", 422, ""},
      {R"({"menu_item_id":"d","message":3})", "application/json", 422, ""},
      {R"({"menu_item_id":"d","menu_item_id":"e"})", "application/json", 422, ""},
      {"[]", "application/json", 422,
       misfit + "invalid length 0, expected struct RuptureDto with 2 elements at line 1 column 2"},
      {R"(["d","m","x"])", "application/json", 400, ""},
      {R"({"menu_item_id":"d"})", "text/plain", 415, "Expected request with `Content-Type: application/json`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto r = client.request("POST", "/api/kitchen/orders/o/rupture", c.body, {{"content-type", c.content_type}});
    EXPECT_EQ(r.status, c.status);
    if (!c.reply.empty()) {
      EXPECT_EQ(r.body, c.reply);
    }
  }
  EXPECT_EQ(sql_text("SELECT COUNT(*) FROM activity_log WHERE action = 'kitchen.rupture'"), "0");
  EXPECT_TRUE(take_events().empty());
}

class CallServer : public KitchenFixture {
 protected:
  HttpResponse call(const std::string& order_id) {
    return post("/api/kitchen/orders/" + order_id + "/call-server", chef);
  }
  // The last word is the first non-null of the three columns, so "-" proves that all three are
  // still null.
  std::vector<std::string> calls() {
    return rows(
        "SELECT id || ' ' || table_id || ' ' || reason || ' ' || status || ' ' || created_at || ' ' || "
        "COALESCE(assigned_to_user_id, resolved_at, escalated_at, '-') FROM server_call_requests ORDER BY rowid");
  }
};

TEST_F(CallServer, AnOrderAtATableCallsItsServer) {
  const std::string reason = "La cuisine appelle le serveur (plat pret ou question)";
  struct Case {
    std::string status;
  };
  // The order's status does not matter: even a paid or cancelled order calls the server.
  const std::vector<Case> cases = {{"ready"}, {"paid"}, {"cancelled"}};
  const auto tbl = table("12");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    const auto o = order(c.status, tbl);
    const auto before = calls().size();
    const auto r = call(o.order.id);
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.body, R"({"ok":true})");
    const auto stored = calls();
    ASSERT_EQ(stored.size(), before + 1);
    const auto sent = take_events();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].event, "server.called");
    EXPECT_EQ(sent[0].table_id, tbl);
    const auto& data = sent[0].data;
    // The id is generated, so it is compared with itself here and tied to the stored row below.
    // The exact time matches only because the clock does not move between the request and the
    // check.
    EXPECT_EQ(data, (json{{"created_at", now_rfc3339(*clock)},
                          {"id", data["id"]},
                          {"order_id", o.order.id},
                          {"reason", reason},
                          {"status", "nouveau"},
                          {"table_id", tbl},
                          {"table_number", "12"}}));
    EXPECT_EQ(stored.back(),
              data["id"].get<std::string>() + " " + tbl + " " + reason + " nouveau " + now_rfc3339(*clock) + " -");
  }
  const auto o = order("ready", tbl);
  call(o.order.id);
  call(o.order.id);
  // Repeated calls are not merged: three cases plus two calls on the same order leave five rows.
  EXPECT_EQ(calls().size(), cases.size() + 2);
  EXPECT_EQ(event_names(), (std::vector<std::string>{"server.called", "server.called"}));
  // Calls leave no activity row; only the arranged orders do.
  EXPECT_EQ(sql_text("SELECT COUNT(*) FROM activity_log WHERE action != 'order.created'"), "0");
}

TEST_F(CallServer, AnOrderWithoutTableCallsNobody) {
  const auto o = order("ready");
  const auto r = call(o.order.id);
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, R"({"ok":true})");
  // Without a table the request still succeeds, but stores and publishes nothing.
  EXPECT_TRUE(calls().empty());
  EXPECT_TRUE(take_events().empty());

  const auto missing = call("nowhere");
  EXPECT_EQ(missing.status, 404u);
  EXPECT_EQ(missing.json(), (json{{"error", "commande introuvable"}}));
  EXPECT_TRUE(calls().empty());
}

}  // namespace
}  // namespace zel::test
