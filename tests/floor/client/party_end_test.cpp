/*
 * Seats parties at tables and checks when a guest's session and WebSocket stream end with the
 * table's last open order, and when they must survive. A test scans for a token, opens a stream
 * with it, performs a staff action over HTTP, then reads the stream until it closes or a marker
 * event arrives. The token is then tried again on the guest endpoints, where 401 means its session
 * is over. A second party next door, or a second order on the same table, shows that the ending
 * reaches no further than it should.
 */
#include <gtest/gtest.h>

#include <functional>

#include "events/sink.hpp"
#include "support/floor_fixture.hpp"
#include "support/ws_client.hpp"

namespace zel {
namespace {

using nlohmann::json;
using namespace std::string_literals;
using Kind = test::WsClient::Message::Kind;

// A party seated at a table: its guest token, its phone's open stream, its table's service
// open and one order served.
class PartyEnd : public test::FloorTest {
 public:
  struct Party {
    test::TableRef table;
    std::string token;
    std::string order;
  };

  // The scan comes first because it creates the session whose token the party keeps. The order's
  // amount of 20 is what the payment cases send, so a single payment settles it.
  Party seat(const std::string& number) {
    Party party{test::add_table(state(), zone, number), {}, {}};
    party.token = scan(party.table);
    const auto opened = client.send_json("POST", "/api/tables/" + party.table.id + "/open-service",
                                         R"({"attach_mode":"automatic"})"s, as("serveur"));
    // Not an ASSERT: a fatal assertion returns without a value, which does not compile in a
    // function that returns one.
    EXPECT_EQ(opened.status, 200u) << opened.body;
    party.order = test::add_order(state(), party.table.id, "served", "2026-06-15T09:00:00Z", 20);
    return party;
  }
  std::string scan(const test::TableRef& table) {
    return client.get("/api/client/table/" + table.qr_token).json()["guest_token"];
  }
  // The guest token's standing: 401 once its session ended, else the order's own answer.
  unsigned guest_status(const Party& party) {
    return client.get("/api/client/orders/" + party.order, {{"x-guest-token", party.token}}).status;
  }
  test::WsClient stream_of(const Party& party) { return test::WsClient(server.port(), "/ws?guest=" + party.token); }
  // The event names the stream received until it was closed; "(open)" last when it was not.
  std::vector<std::string> until_closed(test::WsClient& stream, const test::TableRef& table) {
    // The marker is announced after the action under test, so it can be received only on a stream
    // which that action left open. It also ends the loop at once, without waiting for a time-out.
    events::announce_without_write(*state().events, events::Event::for_table("marker", table.id, nullptr));
    std::vector<std::string> names;
    for (;;) {
      const auto message = stream.next();
      if (message.kind == Kind::Closed) return names;
      // Neither outcome arrived, so the test is marked as failed; returning the names gathered so
      // far still lets the caller show them.
      if (message.kind == Kind::TimedOut) {
        ADD_FAILURE() << "the stream neither closed nor carried the marker";
        return names;
      }
      const auto frame = json::parse(message.text);
      if (frame["event"] == "marker") {
        names.push_back("(open)");
        return names;
      }
      names.push_back(frame["event"]);
    }
  }

  std::string zone = test::add_zone(state(), "Salle");
};

TEST_F(PartyEnd, TheLastOrdersEndEndsTheGuestsSessionAndStream) {
  struct Case {
    const char* situation;
    // The neighbour is passed along because merging needs an order on another table to merge into.
    std::function<test::HttpResponse(const Party&, const Party& next_door)> act;
    std::vector<std::string> seen;  // by the party's stream, in order
  };
  // The lambdas below capture this by reference, so it has to outlive the cases.
  const auto admin = as("admin");
  // The lists are exact and in order. In the first case payment.created comes after the service
  // update, so the stream may close only once all the action's events are delivered.
  // table.to_clean is expected after a payment or a cancellation, but not after closing the
  // service, moving the order or merging it elsewhere.
  const Case cases[] = {
      {"the bill paid",
       [&](const Party& p, const Party&) {
         return client.send_json("POST", "/api/payments",
                                 json{{"order_id", p.order}, {"method", "especes"}, {"amount", 20}}, admin);
       },
       {"order.updated", "table.updated", "table.to_clean", "table_service.updated", "payment.created"}},
      {"the order cancelled",
       [&](const Party& p, const Party&) {
         return client.send_json("POST", "/api/orders/" + p.order + "/cancel", json{{"reason", "partis"}}, admin);
       },
       {"order.cancelled", "table.updated", "table.to_clean", "table_service.updated"}},
      {"the service closed by staff",
       [&](const Party& p, const Party&) {
         return client.send_json("POST", "/api/tables/" + p.table.id + "/close-service", "{}"s, admin);
       },
       {"table_service.updated"}},
      {"the order moved to a free table",
       [&](const Party& p, const Party&) {
         // Named after the party's table id, which keeps the spare table's number distinct from
         // round to round.
         const auto free = test::add_table(state(), zone, "libre-" + p.table.id);
         return client.send_json("POST", "/api/orders/" + p.order + "/transfer-table", json{{"table_id", free.id}},
                                 admin);
       },
       {"table.updated", "table_service.updated"}},
      {"the order merged into the next table's",
       [&](const Party& p, const Party& next_door) {
         return client.send_json("POST", "/api/orders/" + next_door.order + "/merge",
                                 json{{"source_order_id", p.order}}, admin);
       },
       {"order.cancelled", "table_service.updated"}},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.situation);
    // New tables for each case, so that services and sessions ended by one case cannot colour the
    // next.
    const auto party = seat("a" + std::to_string(++round));
    const auto next_door = seat("b" + std::to_string(round));
    auto stream = stream_of(party);
    auto neighbours = stream_of(next_door);
    // Shows that the token worked before the action; otherwise the 401 below would prove nothing.
    ASSERT_EQ(guest_status(party), 200u);

    const auto r = c.act(party, next_door);
    ASSERT_EQ(r.status, 200u) << r.body;
    // Equality also rules out a trailing "(open)", so it checks the closing as well as the events.
    EXPECT_EQ(until_closed(stream, party.table), c.seen);
    EXPECT_EQ(guest_status(party), 401u);
    // The ended token must not open a new stream either, not just lose the old one.
    EXPECT_EQ(test::WsClient::handshake_status(server.port(), "/ws?guest=" + party.token).status, 401u);
    // group_concat joins the statuses of all the table's services, so this also checks that there
    // is one: two would give "closed,closed".
    EXPECT_EQ(sql_text("SELECT group_concat(status) FROM table_services WHERE table_id = ?", party.table.id), "closed");
    // The next scan must open a session of its own, and the count below checks that no second
    // active one is left beside it.
    const auto next_party = scan(party.table);
    EXPECT_NE(next_party, party.token);
    EXPECT_EQ(test::sql_count(state(), "SELECT COUNT(*) FROM table_sessions WHERE status = 'active' AND table_id = ?",
                              party.table.id),
              1);

    // The table next door keeps its party.
    EXPECT_EQ(guest_status(next_door), 200u);
    // Only the last name matters here: the neighbour may receive events of its own, as when the
    // order is merged into its table's.
    EXPECT_EQ(until_closed(neighbours, next_door.table).back(), "(open)");
  }
}

// Sessions end with the party even when the table's service had already gone: no service event
// then, but the stream is closed all the same.
TEST_F(PartyEnd, SessionsEndWithoutAnOpenService) {
  const auto party = seat("1");
  ASSERT_EQ(client.send_json("POST", "/api/tables/" + party.table.id + "/close-service", "{}"s, as("admin")).status,
            200u);
  // Closing the service ended the first session, so this scan opens another with a new token while
  // no service is open.
  const auto token = scan(party.table);
  auto stream = test::WsClient(server.port(), "/ws?guest=" + token);
  const auto r =
      client.send_json("POST", "/api/orders/" + party.order + "/cancel", json{{"reason", "partis"}}, as("admin"));
  ASSERT_EQ(r.status, 200u) << r.body;
  // The same cancellation as in the cases above, less table_service.updated, since there was no
  // open service left to close. Receiving no "(open)" shows that the stream was closed.
  EXPECT_EQ(until_closed(stream, party.table),
            (std::vector<std::string>{"order.cancelled", "table.updated", "table.to_clean"}));
  EXPECT_EQ(client.get("/api/client/orders/" + party.order, {{"x-guest-token", token}}).status, 401u);
}

// While another order stays open on the table, its party is still seated.
TEST_F(PartyEnd, AnotherOpenOrderKeepsTheParty) {
  struct Case {
    const char* situation;
    std::function<test::HttpResponse(const Party&, const std::string& second)> act;
  };
  const auto admin = as("admin");
  // Each action takes the party's first order off the open list and leaves the second one open.
  const Case cases[] = {
      {"one of two bills paid",
       [&](const Party& p, const std::string&) {
         return client.send_json("POST", "/api/payments",
                                 json{{"order_id", p.order}, {"method", "especes"}, {"amount", 20}}, admin);
       }},
      {"one of two orders moved away",
       [&](const Party& p, const std::string&) {
         const auto free = test::add_table(state(), zone, "libre-" + p.table.id);
         return client.send_json("POST", "/api/orders/" + p.order + "/transfer-table", json{{"table_id", free.id}},
                                 admin);
       }},
      {"two orders of the table merged",
       [&](const Party& p, const std::string& second) {
         // The party's order is the source and the second order the target. The direction matters,
         // because the checks below read the second order and expect it to live on.
         return client.send_json("POST", "/api/orders/" + second + "/merge", json{{"source_order_id", p.order}}, admin);
       }},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.situation);
    const auto party = seat("a" + std::to_string(++round));
    const auto second = test::add_order(state(), party.table.id, "served", "2026-06-15T09:30:00Z", 20);
    auto stream = stream_of(party);
    const auto r = c.act(party, second);
    ASSERT_EQ(r.status, 200u) << r.body;
    const auto seen = until_closed(stream, party.table);
    // Fatal, because back() on an empty vector is undefined.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "(open)");
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "table_service.updated"), 0);
    // Asks for the second order, since the first may have moved to another table or been merged
    // away.
    EXPECT_EQ(client.get("/api/client/orders/" + second, {{"x-guest-token", party.token}}).status, 200u);
    EXPECT_EQ(scan(party.table), party.token);
  }
}

}  // namespace
}  // namespace zel
