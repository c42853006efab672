/*
 * Confirms kiosk sessions into orders over HTTP, then inspects every row the step touches:
 * session, hold, table session, table, order and log. A dine-in visit has to go through
 * start_session, then hold, then confirm; a takeaway one skips the hold. Success turns the session
 * and the hold to converted and sends the order. A refusal leaves the session active and creates
 * no order, though it may mark a lapsed hold expired. The clock stands at 10:00 on 2026-06-15, and
 * the expiry times in the tests are chosen around it.
 */
#include <algorithm>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kiosk/fixture.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

class KioskConfirm : public KioskTest {
 protected:
  // Empty headers fall back to the default kiosk's, so this helper cannot send a request without a
  // token; pass another kiosk's headers to confirm from there.
  HttpResponse confirm(const std::string& session, const json& items, const HeaderList& headers = {}) {
    return post("/api/kiosk/sessions/" + session + "/confirm-order", {{"items", items}},
                headers.empty() ? kiosk : headers);
  }
  // The table name is joined into the SQL, since a placeholder cannot stand for an identifier.
  std::string status_of(const std::string& table, const std::string& id) {
    return sql_text("SELECT status FROM " + table + " WHERE id = ?", id);
  }
};

const json kLine = json::array({{{"menu_item_id", "dish"}, {"quantity", 2}}});

// Repeats one valid line, so lines(501) can be refused only for its length.
json lines(std::size_t count) { return json(std::vector<json>(count, kLine[0])); }

TEST_F(KioskConfirm, RefusalsComeInStepOrderAndLeaveEverythingActive) {
  json many_options = {{"menu_item_id", "dish"}, {"quantity", 1}, {"options", json::array()}};
  // 51 options are one over the limit of 50. They are otherwise ordinary and cost nothing, so the
  // count alone is at fault.
  for (int i = 0; i < 51; ++i) many_options["options"].push_back({{"name", "o"}, {"price_delta", 0}});
  struct Case {
    const char* name;
    bool held;
    std::string hold_change;  // on the hold, by its id {H}
    json items;
    unsigned status;
    std::string error;
    std::string hold_after;
  };
  // The hold is examined before the cart: a lapsed hold with an empty cart gets 410, not 400. An
  // expiry of 09:59:59 is one second past at 10:00, and a date that cannot be read counts as
  // lapsed too. Both leave the hold marked expired, so that change is kept although the request is
  // refused, while a cancelled hold stays cancelled. Refusals over the cart leave the hold active,
  // so the customer can correct it and try again.
  const std::vector<Case> cases = {
      {"no hold", false, "", kLine, 400, "aucune table selectionnee", ""},
      {"cancelled hold", true, "UPDATE table_holds SET status = 'cancelled' WHERE id = '{H}'", kLine, 410,
       "la selection de table a expire, veuillez recommencer", "cancelled"},
      {"lapsed hold", true, "UPDATE table_holds SET expires_at = '2026-06-15T09:59:59Z' WHERE id = '{H}'", kLine, 410,
       "la selection de table a expire, veuillez recommencer", "expired"},
      {"unreadable expiry", true, "UPDATE table_holds SET expires_at = 'bientot' WHERE id = '{H}'", kLine, 410,
       "la selection de table a expire, veuillez recommencer", "expired"},
      {"lapsed hold and empty cart", true,
       "UPDATE table_holds SET expires_at = '2026-06-15T09:59:59Z' WHERE id = '{H}'", json::array(), 410,
       "la selection de table a expire, veuillez recommencer", "expired"},
      {"empty cart", true, "", json::array(), 400, "le panier est vide", "active"},
      {"too many lines", true, "", lines(501), 400, "le panier compte trop de lignes (500 au plus)", "active"},
      {"quantity too high",
       true,
       "",
       {{{"menu_item_id", "dish"}, {"quantity", 1000}}},
       400,
       "quantite trop elevee (999 au plus)",
       "active"},
      {"too many options", true, "", json::array({many_options}), 400, "trop d'options sur une ligne (50 au plus)",
       "active"},
      {"option amount",
       true,
       "",
       {{{"menu_item_id", "dish"}, {"quantity", 1}, {"options", {{{"name", "x"}, {"price_delta", 1e10}}}}}},
       400,
       "montant invalide",
       "active"},
      {"quantity zero",
       true,
       "",
       {{{"menu_item_id", "dish"}, {"quantity", 0}}},
       400,
       "la quantite doit etre au moins 1",
       "active"},
      {"unknown dish after a good line",
       true,
       "",
       {kLine[0], {{"menu_item_id", "absent"}, {"quantity", 1}}},
       400,
       "plat introuvable: absent",
       "active"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    // Holds from earlier cases may still be active, so each case gets a table and a session of its
    // own.
    const auto table = "t" + std::to_string(i);
    add_table(table, 4);
    const auto session = start_session();
    std::string held;
    if (c.held) held = hold(session, table);
    auto change = c.hold_change;
    // The hold's id is known only at this point, so the three characters {H} are swapped for it
    // here. Cases with no change have no {H} and run no SQL.
    if (const auto at = change.find("{H}"); at != std::string::npos) change.replace(at, 3, held);
    if (!change.empty()) sql(change);
    const auto r = confirm(session, c.items);
    ASSERT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(r.json(), json({{"error", c.error}}));
    EXPECT_EQ(status_of("kiosk_sessions", session), "active");
    if (c.held) {
      EXPECT_EQ(status_of("table_holds", held), c.hold_after);
    }
    // The table reads libre even while its hold is active, so a hold does not show in the table's
    // own status.
    EXPECT_EQ(sql_text("SELECT status FROM restaurant_tables WHERE id = ?", table), "libre");
  }
  // Counted once over all the cases, including the one where a good line comes before the unknown
  // dish: no part of a refused cart may remain.
  EXPECT_EQ(sql_count(state(), "SELECT COUNT(*) FROM table_sessions"), 0);
  EXPECT_EQ(sql_count(state(), "SELECT COUNT(*) FROM orders"), 0);
}

TEST_F(KioskConfirm, SuccessConvertsTheVisitIntoASentOrder) {
  add_table("t1", 4);
  const auto session = start_session();
  const auto held = hold(session, "t1");
  // The cart saved in the session differs from the items confirmed below, so the order comes out
  // right only if it is built from the request.
  post("/api/kiosk/sessions/" + session + "/cart", {{"cart", {{"items", "autre chose"}}}}, kiosk);
  // A second kiosk confirms a session it did not start, and the order and the log must name this
  // one.
  add_kiosk("k2", "Token-Deux");
  // Drops the events of the preparation, so the list checked later holds only those of the
  // confirmation.
  events.take();
  const auto r = confirm(session, {{{"menu_item_id", "dish"}, {"quantity", 2}, {"notes", "sans sel"}}},
                         {{"x-kiosk-token", "Token-Deux"}});
  ASSERT_EQ(r.status, 200u) << r.body;
  const auto reply = r.json();
  const auto order = reply["order"];
  EXPECT_EQ(order["status"], "sent");
  EXPECT_EQ(order["table_id"], "t1");
  EXPECT_EQ(order["source"], "client_qr");
  EXPECT_EQ(order["order_type"], "dine_in");
  EXPECT_EQ(order["order_channel"], "sur_place");
  EXPECT_TRUE(order["server_id"].is_null());
  EXPECT_TRUE(order["notes_client"].is_null());
  EXPECT_EQ(order["total"], 25.0);
  ASSERT_EQ(order["items"].size(), 1u);
  EXPECT_EQ(order["items"][0]["notes"], "sans sel");
  const std::string id = order["id"];

  EXPECT_EQ(status_of("kiosk_sessions", session), "converted");
  EXPECT_EQ(status_of("table_holds", held), "converted");
  // The key is derived from the session id, which ties a session to one order; the test with a key
  // already stored relies on this exact form.
  EXPECT_EQ(sql_text("SELECT kiosk_device_id || ' ' || idempotency_key FROM orders WHERE id = ?", id),
            "k2 kiosk-session-" + session);
  EXPECT_EQ(sql_text("SELECT status FROM restaurant_tables WHERE id = 't1'"), "commande_en_cours");
  // The token in the reply must be the stored one. The table session lasts four hours, from 10:00
  // to 14:00, and the final "6 1" means a resume code of six characters that are all digits.
  EXPECT_EQ(
      sql_text("SELECT guest_token || ' ' || created_at || ' ' || expires_at || ' ' || length(resume_code) || ' ' "
               "|| (resume_code GLOB '[0-9][0-9][0-9][0-9][0-9][0-9]') FROM table_sessions "
               "WHERE table_id = 't1' AND status = 'active'"),
      reply["guest_token"].get<std::string>() + " 2026-06-15T10:00:00+00:00 2026-06-15T14:00:00+00:00 6 1");
  // No user is logged in at a kiosk, so user_id is null. COALESCE is needed because one NULL would
  // turn the whole concatenation into NULL.
  EXPECT_EQ(sql_text("SELECT COALESCE(user_id, 'none') || '|' || module || '|' || detail || '|' || device FROM "
                     "activity_log WHERE action = 'kiosk.order_created'"),
            "none|kiosk|" + order["order_number"].get<std::string>() + "|Borne k2");
  EXPECT_EQ(sql_count(state(),
                      "SELECT COUNT(*) FROM order_status_history WHERE order_id = ? AND from_status = 'draft' AND "
                      "to_status = 'sent'",
                      id),
            1);

  std::vector<std::string> names;
  for (const auto& event : events.take()) {
    names.push_back(event["event"]);
    // The history row above shows the order passing from draft to sent, yet the creation event
    // already announces it as sent: listeners do not see the draft.
    if (event["event"] == "order.created") {
      EXPECT_EQ(event["data"]["status"], "sent");
    }
  }
  EXPECT_EQ(names, (std::vector<std::string>{"order.created", "table.updated", "order.updated", "table.updated"}));

  // The confirming kiosk's stamp commits with the order; a refused one is stamped as well.
  EXPECT_EQ(sql_text("SELECT last_seen_at FROM kiosk_devices WHERE id = 'k2'"), "2026-06-15T10:00:00+00:00");
  add_kiosk("k3", "Token-Trois");
  EXPECT_EQ(confirm("inconnue", kLine, {{"x-kiosk-token", "Token-Trois"}}).status, 404u);
  EXPECT_EQ(sql_text("SELECT last_seen_at FROM kiosk_devices WHERE id = 'k3'"), "2026-06-15T10:00:00+00:00");
  // Empty settings switch the kiosk channel off. The session is already converted here, so getting
  // the channel's error shows that the channel is checked first.
  store_settings(state(), "{}");
  add_kiosk("k4", "Token-Quatre");
  EXPECT_EQ(confirm(session, kLine, {{"x-kiosk-token", "Token-Quatre"}}).json(),
            json({{"error", "le canal borne est desactive"}}));
  EXPECT_EQ(sql_text("SELECT last_seen_at FROM kiosk_devices WHERE id = 'k4'"), "2026-06-15T10:00:00+00:00");
  // The channel must be open again before the next call, which would otherwise meet the closed
  // channel instead of the finished session.
  store_settings(state(), kOn);

  const auto again = confirm(session, kLine);
  EXPECT_EQ(again.status, 410u);
  EXPECT_EQ(again.json(), json({{"error", "session terminee"}}));
  EXPECT_EQ(sql_count(state(), "SELECT COUNT(*) FROM orders"), 1);
}

TEST_F(KioskConfirm, TableSessionOfTheTableDecidesBetweenRefusalAndReplacement) {
  struct Case {
    const char* name;
    std::string expires_at;
    unsigned status;
  };
  // At 10:00 a session running until 12:00 still occupies its table. One that ended at 09:00 is
  // still marked active but no longer counts: the confirmation sets it to expired and opens a new
  // one.
  const std::vector<Case> cases = {
      {"live QR session", "2026-06-15T12:00:00Z", 409},
      {"stale active session", "2026-06-15T09:00:00Z", 200},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    const auto table = "t" + std::to_string(i);
    add_table(table, 4);
    const auto session = start_session();
    const auto held = hold(session, table);
    // Inserted once the hold is granted, so the conflict appears between choosing the table and
    // confirming.
    sql("INSERT INTO table_sessions (id, table_id, guest_token, status, created_at, expires_at) VALUES ('old-" + table +
            "', ?, 'g-" + table + "', 'active', 'c', ?)",
        table, c.expires_at);
    const auto r = confirm(session, kLine);
    ASSERT_EQ(r.status, c.status) << r.body;
    if (c.status == 409) {
      EXPECT_EQ(r.json(), json({{"error", "cette table est deja occupee, veuillez en choisir une autre"}}));
      EXPECT_EQ(status_of("kiosk_sessions", session), "active");
      EXPECT_EQ(status_of("table_holds", held), "active");
      EXPECT_EQ(status_of("table_sessions", "old-" + table), "active");
      // Zero is right only because the refused case runs first; the accepted one leaves an order
      // behind.
      EXPECT_EQ(sql_count(state(), "SELECT COUNT(*) FROM orders"), 0);
    } else {
      EXPECT_EQ(status_of("table_sessions", "old-" + table), "expired");
      EXPECT_EQ(sql_text("SELECT guest_token FROM table_sessions WHERE table_id = ? AND status = 'active'", table),
                r.json()["guest_token"]);
    }
  }
}

TEST_F(KioskConfirm, AnOrderAlreadyStoredUnderTheSessionKeyIsNotConfirmedTwice) {
  add_table("t1", 4);
  const auto session = start_session();
  const auto held = hold(session, "t1");
  // Plants an order under the key this session will use, while the session and its hold are still
  // active, so the stored key is the only obstacle.
  sql("INSERT INTO orders (id, order_number, source, status, created_at, updated_at, idempotency_key) VALUES ('o1', "
      "'CMD-1', 'client_qr', 'draft', 'c', 'u', 'kiosk-session-" +
      session + "')");
  const auto r = confirm(session, kLine);
  EXPECT_EQ(r.status, 409u);
  EXPECT_EQ(r.json(), json({{"error", "cette commande a deja ete validee"}}));
  // The customer's session and hold survive the conflict, and no table session is left behind.
  EXPECT_EQ(status_of("kiosk_sessions", session), "active");
  EXPECT_EQ(status_of("table_holds", held), "active");
  EXPECT_EQ(sql_count(state(), "SELECT COUNT(*) FROM table_sessions"), 0);
}

TEST_F(KioskConfirm, ADoubleTapMakesOneOrder) {
  add_table("t1", 4);
  const auto session = start_session();
  hold(session, "t1");
  constexpr std::size_t kTaps = 4;
  std::vector<test::HttpResponse> replies(kTaps);
  // Holds the threads until all four have a client ready, so that their requests leave close
  // together and really compete.
  std::latch go(kTaps);
  std::vector<std::thread> threads;
  const auto body = json{{"items", kLine}}.dump();
  for (std::size_t i = 0; i < kTaps; ++i) {
    // i is copied because the loop moves on while the thread runs. Each thread writes only its own
    // element of a vector sized beforehand, so the replies need no lock.
    threads.emplace_back([&, i] {
      HttpClient own(server.port());
      go.arrive_and_wait();
      replies[i] = own.send_json("POST", "/api/kiosk/sessions/" + session + "/confirm-order", body, kiosk);
    });
  }
  // The replies may be read only after every thread has finished writing.
  for (auto& t : threads) t.join();
  // Which refusal a losing tap gets depends on timing, so any of the three will do; the firm rule
  // is one acceptance, one order and one table session.
  const std::set<std::string> refusals = {"session terminee", "la selection de table a expire, veuillez recommencer",
                                          "cette commande a deja ete validee"};
  int accepted = 0;
  for (const auto& r : replies) {
    if (r.status == 200) {
      ++accepted;
      continue;
    }
    EXPECT_TRUE(r.status == 409 || r.status == 410) << r.body;
    EXPECT_TRUE(refusals.contains(r.json()["error"].get<std::string>())) << r.body;
  }
  EXPECT_EQ(accepted, 1);
  EXPECT_EQ(sql_count(state(), "SELECT COUNT(*) FROM orders"), 1);
  EXPECT_EQ(sql_count(state(), "SELECT COUNT(*) FROM table_sessions"), 1);
}

TEST_F(KioskConfirm, TakeawaySessionIsConfirmedWithoutATable) {
  // A free table is at hand but never held. It must still be libre at the end, which shows that a
  // takeaway order claims none.
  add_table("t1", 4);
  const auto session = start_session("takeaway");
  const auto r = confirm(session, kLine);
  ASSERT_EQ(r.status, 200u) << r.body;
  const auto reply = r.json();
  EXPECT_TRUE(reply["guest_token"].is_null());
  EXPECT_TRUE(reply["order"]["table_id"].is_null());
  EXPECT_EQ(reply["order"]["order_type"], "takeaway");
  EXPECT_EQ(reply["order"]["status"], "sent");
  EXPECT_EQ(status_of("kiosk_sessions", session), "converted");
  const std::string id = reply["order"]["id"];
  // The takeaway row exists although the kiosk asked for no name, phone or pickup time. Each null
  // becomes "none", hence three of them run together.
  EXPECT_EQ(sql_text("SELECT COALESCE(customer_name, 'none') || COALESCE(customer_phone, 'none') || "
                     "COALESCE(pickup_time, 'none') FROM takeaway_orders WHERE order_id = ?",
                     id),
            "nonenonenone");
  // No headers were passed to confirm, so the order carries the default kiosk, k1.
  EXPECT_EQ(sql_text("SELECT kiosk_device_id FROM orders WHERE id = ?", id), "k1");
  EXPECT_EQ(sql_count(state(), "SELECT COUNT(*) FROM table_sessions"), 0);
  EXPECT_EQ(sql_text("SELECT status FROM restaurant_tables WHERE id = 't1'"), "libre");
}

}  // namespace
}  // namespace zel::test
