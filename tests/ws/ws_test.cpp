/*
 * Opens real WebSocket connections to a test server and checks who is admitted, which events each
 * audience receives and the exact text of the frames. Most tests connect, publish events followed
 * by a marker, and read up to the marker; as a stream keeps its order, an event not seen by then
 * was withheld. Others subscribe to the event hub directly, send raw bytes with the handshake, or
 * stall a client until it falls too far behind. The role filter is also called on its own.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "events/filters.hpp"
#include "events/sink.hpp"
#include "support/raw_connection.hpp"
#include "support/staff.hpp"
#include "support/test_server.hpp"
#include "support/ws_client.hpp"

namespace zel {
namespace {

using Kind = test::WsClient::Message::Kind;
constexpr const char* kMarker = "alert.marker";  // every audience but guests sees it

class WebSocket : public ::testing::Test {
 protected:
  // The two sessions are crossed on purpose: s1 is active with an expiry long past, s2 is closed
  // with one far ahead. Admission of the first and refusal of the second can then come only from
  // the status.
  WebSocket() {
    test::run_sql(server.state(),
                  "INSERT INTO table_zones (id, name) VALUES ('z1', 'Salle');"
                  "INSERT INTO restaurant_tables (id, zone_id, number, qr_token, created_at) VALUES "
                  "('t1', 'z1', '1', 'qr1', '2026-01-01T00:00:00Z'), ('t2', 'z1', '2', 'qr2', '2026-01-01T00:00:00Z');"
                  "INSERT INTO table_sessions (id, table_id, guest_token, status, created_at, expires_at) VALUES "
                  "('s1', 't1', 'invite-t1', 'active', '2026-01-01T00:00:00Z', '2000-01-01T00:00:00Z'),"
                  "('s2', 't2', 'invite-ferme', 'closed', '2026-01-01T00:00:00Z', '2999-01-01T00:00:00Z')");
  }

  // Adds a new staff member on every call, so two calls give two users.
  std::string token_of(const std::string& role) {
    return test::token_for(server.state(), test::add_staff(server.state(), {.name = role, .role = role}));
  }
  test::WsClient connect(const std::string& query, test::WsClient::Options options = {}) {
    return test::WsClient(server.port(), "/ws?" + query, options);
  }
  void publish(events::Event event) { events::announce_without_write(*server.state().events, std::move(event)); }

  // The names received before the marker, which is published after `events`.
  std::vector<std::string> received(test::WsClient& client, const std::vector<events::Event>& events,
                                    const events::Event& marker = events::Event::make(kMarker, nullptr)) {
    // The marker has to be visible to the client that reads, and has to reach it unaltered. The
    // default one belongs to the alert family, so guest tests pass their own.
    for (const auto& event : events) publish(event);
    publish(marker);
    std::vector<std::string> names;
    for (;;) {
      const auto message = client.next();
      // A closed stream would never deliver the marker, so the names read so far are returned
      // along with a failure.
      if (message.kind != Kind::Text) {
        ADD_FAILURE() << "stream ended before the marker";
        return names;
      }
      // Compares the whole frame and not just the name, so an event of the same name with other
      // content still counts as received.
      if (message.text == marker.to_text()) break;
      names.push_back(nlohmann::json::parse(message.text)["event"]);
    }
    return names;
  }

  // The server drops a receiver some time after the client has closed. This waits up to 500 times
  // 10 ms, about 5 seconds, and returns either way, so callers check the count themselves.
  void wait_for_receivers(std::size_t count) {
    for (int i = 0; i < 500 && server.state().events->receiver_count() != count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  test::TestServer server;
};

TEST_F(WebSocket, StaffSeeTheirRolesFamilies) {
  // Near misses stand beside real names: "alert" and "menu" lack the dot of their family, and
  // "server.called.x" and "sync.reconnected.x" run past an exact name. Of the roles below, only
  // admin and gerant see those four.
  const std::vector<std::string> names = {
      "alert.created",  "device.offline",        "sync.reconnected",      "sync.reconnected.x", "order.created",
      "bill.requested", "payment.required",      "payment.voided",        "table.updated",      "table_service.updated",
      "server.called",  "server.called.x",       "server_call.escalated", "kitchen.alert",      "menu.",
      "menu",           "waitlist.entry.called", "reservation.created",   "delivery.order.out", "stock.updated",
      "alert"};
  const std::set<std::string> common = {"alert.created", "device.offline", "sync.reconnected"};
  // Takes its set by value, so adding the common names leaves the caller's set alone.
  auto with_common = [&](std::set<std::string> own) {
    own.insert(common.begin(), common.end());
    return own;
  };
  // admin and gerant see every name, including those no other role has, such as "stock.updated".
  // "menu." reaches chef_cuisine, so a family prefix with nothing after it still matches.
  const std::map<std::string, std::set<std::string>> expected = {
      {"admin", {names.begin(), names.end()}},
      {"gerant", {names.begin(), names.end()}},
      {"chef_cuisine", with_common({"order.created", "kitchen.alert", "menu."})},
      {"chef_service", with_common({"order.created", "table.updated", "table_service.updated", "server.called",
                                    "server_call.escalated", "waitlist.entry.called", "reservation.created"})},
      {"serveur", with_common({"order.created", "bill.requested", "payment.required", "payment.voided", "table.updated",
                               "table_service.updated", "server.called", "server_call.escalated"})},
      {"caissier",
       with_common({"order.created", "bill.requested", "payment.required", "payment.voided", "table.updated"})},
      {"livreur", with_common({"delivery.order.out"})},
  };
  std::vector<events::Event> events;
  for (const auto& name : names) events.push_back(events::Event::make(name, nullptr));
  for (const auto& [role, visible] : expected) {
    auto client = connect("token=" + token_of(role));
    const auto got = received(client, events);
    // Sets ignore order and repeats; the order of frames is checked in the next test.
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), visible) << role;
  }
}

TEST_F(WebSocket, FramesCarryTheWireFormInPublicationOrder) {
  auto client = connect("token=" + token_of("admin"));
  // The envelope keeps the order event, table_id, data, while the members of data come out sorted
  // by key: "note" is given last and sent first. Doubles keep their form, 12000.0 and 1e16, and a
  // tab is escaped.
  publish(events::Event::for_table("table.updated", "t1", {{"status", "libre"}}));
  publish(events::Event::make("menu.updated", nullptr));
  publish(events::Event::make("order.updated", {{"total", 12000.0}, {"tax_amount", 1e16}, {"note", "a\tb"}}));
  EXPECT_EQ(client.next().text, R"({"event":"table.updated","table_id":"t1","data":{"status":"libre"}})");
  EXPECT_EQ(client.next().text, R"({"event":"menu.updated","table_id":null,"data":null})");
  EXPECT_EQ(client.next().text,
            R"({"event":"order.updated","table_id":null,"data":{"note":"a\tb","tax_amount":1e16,"total":12000.0}})");
}

TEST_F(WebSocket, GuestsSeeTheirTableAndTheMenu) {
  auto client = connect("guest=invite-t1");  // its session's expiry has passed; only the status counts
  // A guest gets events of the own table whatever their name, which is why a plain "marker" for t1
  // works, and events of the menu family without a table. Table ids are compared with case, so
  // "T1" is another table, and "menu" without its dot is dropped.
  const auto got = received(
      client,
      {events::Event::for_table("order.updated", "t1", nullptr),
       events::Event::for_table("order.updated", "t2", nullptr),
       events::Event::for_table("table.updated", "T1", nullptr), events::Event::make("menu.item.out_of_stock", nullptr),
       events::Event::make("payment.created", nullptr), events::Event::make("stock.updated", nullptr),
       events::Event::make("alert.created", nullptr), events::Event::make("menu", nullptr)},
      events::Event::for_table("marker", "t1", nullptr));
  EXPECT_EQ(got, (std::vector<std::string>{"order.updated", "menu.item.out_of_stock"}));
}

TEST_F(WebSocket, GuestFramesLeaveOutTheCodesOfStaff) {
  struct Case {
    nlohmann::json data;
    nlohmann::json guests_see;
  };
  // Codes are removed from the top level of an object. Nested objects, arrays and null pass
  // unchanged, even when they contain the same words.
  const Case cases[] = {
      {{{"service_join_code", "0042"}, {"qr_token", "q"}, {"join_code", "1234"}, {"seats", 4}}, {{"seats", 4}}},
      {{{"detail", {{"join_code", "1234"}}}}, {{"detail", {{"join_code", "1234"}}}}},  // top level only
      {nlohmann::json::array({"qr_token"}), nlohmann::json::array({"qr_token"})},
      {nullptr, nullptr},
  };
  auto guest = connect("guest=invite-t1");
  auto staff = connect("token=" + token_of("serveur"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data.dump());
    // One publication serves both readers, so the staff frame shows that the codes were there to
    // remove.
    publish(events::Event::for_table("table.updated", "t1", c.data));
    EXPECT_EQ(nlohmann::json::parse(staff.next().text)["data"], c.data);
    EXPECT_EQ(nlohmann::json::parse(guest.next().text)["data"], c.guests_see);
  }
}

TEST_F(WebSocket, EachAudienceIsSentItsFrameByteForByte) {
  struct Case {
    events::Event event;
    std::string staff_see;
    std::string guests_see;
  };
  // Compared as text, because parsing would hide a change in spacing, key order or the form of a
  // number. The second case has no code to remove, so both audiences get the same bytes, with
  // quotes escaped and the accented letter as it is.
  const Case cases[] = {
      {events::Event::for_table("table.updated", "t1", {{"join_code", "1234"}, {"seats", 4}, {"total", 12000.0}}),
       R"({"event":"table.updated","table_id":"t1","data":{"join_code":"1234","seats":4,"total":12000.0}})",
       R"({"event":"table.updated","table_id":"t1","data":{"seats":4,"total":12000.0}})"},
      {events::Event::for_table("order.updated", "t1", {{"note", "sans \"piment\"é"}, {"tax", 1e16}}),
       R"({"event":"order.updated","table_id":"t1","data":{"note":"sans \"piment\"é","tax":1e16}})",
       R"({"event":"order.updated","table_id":"t1","data":{"note":"sans \"piment\"é","tax":1e16}})"},
  };
  auto guest = connect("guest=invite-t1");
  auto waiter = connect("token=" + token_of("serveur"));
  auto manager = connect("token=" + token_of("gerant"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.staff_see);
    publish(c.event);
    EXPECT_EQ(waiter.next().text, c.staff_see);
    EXPECT_EQ(manager.next().text, c.staff_see);
    EXPECT_EQ(guest.next().text, c.guests_see);
  }
}

// Every staff connection is sent the frame of the publication it shares, written once.
TEST(StaffFrame, WrittenOnceAtPublication) {
  auto hub = events::EventHub::create();
  auto staff = hub->subscribe();
  // A second subscriber, with a session given. Both subscribe before the event is announced.
  auto guest = hub->subscribe({}, "s1");
  events::announce_without_write(*hub, events::Event::for_table("table.updated", "t1", {{"qr_token", "q"}}));
  // std::get throws if try_next holds anything but a publication, so an empty queue fails the test
  // here.
  const auto published = std::get<std::shared_ptr<const events::Publication>>(staff->try_next());
  EXPECT_EQ(published->staff_frame, R"({"event":"table.updated","table_id":"t1","data":{"qr_token":"q"}})");
  // Compares pointers: both subscribers hold the same object, not two with equal text.
  EXPECT_EQ(std::get<std::shared_ptr<const events::Publication>>(guest->try_next()), published);
}

// Each guest connection of the table is sent the same frame, written once.
TEST(GuestFrame, WrittenOnceAtPublication) {
  auto hub = events::EventHub::create();
  auto a = hub->subscribe();
  auto b = hub->subscribe();
  events::announce_without_write(*hub,
                                 events::Event::for_table("table.updated", "t1", {{"qr_token", "q"}, {"seats", 4}}));
  events::announce_without_write(*hub, events::Event::make("order.updated", nullptr));
  events::announce_without_write(*hub, events::Event::make("menu.updated", nullptr));
  // Each try_next on `a` moves it one event forward: the table update here, then the order update
  // and the menu update in the last two lines.
  const auto first = std::get<std::shared_ptr<const events::Publication>>(a->try_next());
  EXPECT_EQ(first->guest_frame, R"({"event":"table.updated","table_id":"t1","data":{"seats":4}})");
  EXPECT_EQ(std::get<std::shared_ptr<const events::Publication>>(b->try_next()), first);
  // An order event without a table reaches no guest, so no guest frame is made for it.
  EXPECT_FALSE(std::get<std::shared_ptr<const events::Publication>>(a->try_next())->guest_frame);  // no guest sees it
  EXPECT_TRUE(std::get<std::shared_ptr<const events::Publication>>(a->try_next())->guest_frame);
}

TEST_F(WebSocket, RefusalsAreBare401s) {
  const auto admin = token_of("admin");
  const auto deactivated_id = test::add_staff(server.state(), {.name = "Old", .role = "serveur"});
  const auto deactivated = test::token_for(server.state(), deactivated_id);
  // The token was issued while the user was active; the state of the account at the handshake is
  // what counts.
  test::run_sql(server.state(), "UPDATE users SET active = 0 WHERE id = ?", deactivated_id);
  // A bad token is not rescued by a valid guest parameter beside it. Guest tokens are compared
  // with case. A repeated token is a malformed query and gets 400, even though both values are
  // valid.
  const std::pair<std::string, unsigned> cases[] = {
      {"/ws?token=" + admin, 101},
      {"/ws?guest=invite-t1", 101},
      {"/ws", 401},
      {"/ws?token=abc", 401},
      {"/ws?token=abc&guest=invite-t1", 401},
      {"/ws?token=" + deactivated, 401},
      {"/ws?guest=invite-ferme", 401},
      {"/ws?guest=INVITE-T1", 401},
      {"/ws?guest=", 401},
      {"/ws?token=" + admin + "&token=" + admin, 400},
  };
  for (const auto& [target, status] : cases) {
    const auto r = test::WsClient::handshake_status(server.port(), target);
    EXPECT_EQ(r.status, status) << target;
    if (status == 401) {
      EXPECT_TRUE(r.body.empty()) << target;
    }
  }
}

TEST_F(WebSocket, RequestsThatAreNoHandshakeAreRefusedBeforeTheQuery) {
  auto client = server.client();
  // There is no token here either, but the answer is 400 and not 401: the handshake is checked
  // before the credentials.
  EXPECT_EQ(client.get("/ws").status, 400u);
  const test::HeaderList upgrade = {
      {"connection", "Upgrade"}, {"upgrade", "websocket"}, {"sec-websocket-key", "dGhlIHNhbXBsZSBub25jZQ=="}};
  auto old_version = upgrade;
  old_version.emplace_back("sec-websocket-version", "8");
  // The doubled token alone would give 400, so 426 shows that the version is checked before the
  // query. The reply names the version the server speaks.
  const auto r = client.get("/ws?token=a&token=b", old_version);
  EXPECT_EQ(r.status, 426u);
  EXPECT_EQ(r.header("sec-websocket-version"), "13");
}

TEST_F(WebSocket, AKeyThatIsNotSixteenBytesInBase64IsRefused) {
  const auto admin = test::token_for(server.state(), test::add_staff(server.state(), {.name = "Ada", .role = "admin"}));
  // Sixteen bytes take 24 characters in Base64, the last two of them "==". These keys miss that by
  // length, by padding or, in the last one, by a character outside the alphabet.
  const std::vector<std::string> keys = {
      "",
      std::string(10 * 1024, 'A'),
      "AAAAAAAAAAAAAAAAAAAA",      // 15 bytes
      "AAAAAAAAAAAAAAAAAAAAAAA=",  // 17 bytes
      "AAAAAAAAAAAAAAAAAAAAAAAA",  // 18 bytes, no padding
      "dGhlIHNhbXBsZSBub25jZQ",    // 16 bytes without their padding
      "dGhlIHNhbXBsZSBub25jZ!==",
  };
  auto client = server.client();
  for (const auto& key : keys) {
    // Token, version and upgrade headers are right, which leaves the key as the one reason to
    // refuse.
    const auto r = client.get("/ws?token=" + admin, {{"connection", "Upgrade"},
                                                     {"upgrade", "websocket"},
                                                     {"sec-websocket-version", "13"},
                                                     {"sec-websocket-key", key}});
    // Cut to 30 characters so that the 10 KiB key does not flood the failure message.
    EXPECT_EQ(r.status, 400u) << key.substr(0, 30);
    EXPECT_EQ(r.body, "cle WebSocket invalide") << key.substr(0, 30);
  }
}

TEST_F(WebSocket, AnOpenConnectionKeepsItsAudience) {
  const auto id = test::add_staff(server.state(), {.name = "Zoe", .role = "serveur"});
  auto client = connect("token=" + test::token_for(server.state(), id));
  // Deactivated once the stream is open. The audience was settled at the handshake and stays,
  // though a new handshake with this token would get 401.
  test::run_sql(server.state(), "UPDATE users SET active = 0 WHERE id = ?", id);
  EXPECT_EQ(received(client, {events::Event::make("order.created", nullptr)}),
            (std::vector<std::string>{"order.created"}));
}

TEST_F(WebSocket, ClientFramesChangeNothingAndACloseEndsTheConnection) {
  auto client = connect("token=" + token_of("admin"));
  client.send_text("bonjour");
  // The length is given because the first byte is zero and would otherwise end the string at once.
  client.send_binary(std::string("\x00\x01", 2));
  EXPECT_EQ(received(client, {events::Event::make("order.created", nullptr)}),
            (std::vector<std::string>{"order.created"}));
  // Makes sure that the connection was counted, so that the zero below means the close released
  // it.
  ASSERT_EQ(server.state().events->receiver_count(), 1u);
  client.close();
  wait_for_receivers(0);
  EXPECT_EQ(server.state().events->receiver_count(), 0u);
}

// Between two events a stream keeps no frame and reads what the client sends in small pieces:
// the events after a pause come in order, whatever the client sent meanwhile.
TEST_F(WebSocket, AStreamThatWaitsBetweenEventsReceivesThemInOrder) {
  constexpr auto kPause = std::chrono::milliseconds(50);
  auto client = connect("token=" + token_of("admin"));
  EXPECT_EQ(received(client, {events::Event::make("order.created", nullptr)}),
            (std::vector<std::string>{"order.created"}));
  // Gives the stream time to go idle after its first events. The second pause lets it read the
  // 5000 bytes before anything else is published.
  std::this_thread::sleep_for(kPause);
  client.send_text(std::string(5000, 'x'));
  std::this_thread::sleep_for(kPause);
  EXPECT_EQ(
      received(client, {events::Event::make("order.updated", nullptr), events::Event::make("table.updated", nullptr),
                        events::Event::make("menu.updated", nullptr)}),
      (std::vector<std::string>{"order.updated", "table.updated", "menu.updated"}));
}

// The server is held inside one huge frame (the client has stopped reading) while the
// other events are published, so exactly that many pile up behind its cursor.
// A client may send its first frames in the same write as its handshake; they are read.
TEST_F(WebSocket, FramesSentWithTheHandshakeAreRead) {
  const std::string mask = "\x01\x02\x03\x04";
  std::string ping = "\x89\x83" + mask;  // a masked ping with three bytes of payload
  // Each payload byte is XORed with the mask byte at the same index. The mask has four bytes and
  // would repeat after that, but three are enough here.
  for (std::size_t i = 0; i < 3; ++i) ping += static_cast<char>("zel"[i] ^ mask[i]);
  test::RawConnection connection(server.port());
  // Handshake and ping go out in a single send, so the ping may already be in the server's buffer
  // when the upgrade is answered.
  connection.send("GET /ws?token=" + token_of("admin") +
                  " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                  "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n" +
                  ping);

  // A pong repeats the payload of its ping, and frames from a server are not masked, so "zel"
  // appears in clear.
  const std::string pong = "\x8a\x03zel";
  const auto received =
      connection.receive([&](std::string_view bytes) { return bytes.find(pong) != std::string_view::npos; });
  EXPECT_TRUE(received.starts_with("HTTP/1.1 101"));
  EXPECT_NE(received.find(pong), std::string::npos);
}

class WebSocketLag : public WebSocket {
 protected:
  // Returns a client whose server side fell exactly `published` events behind. The small receive
  // buffer and the 32 MiB event block the server in mid-frame, the events are then published, and
  // reading the rest of the big frame lets the server go on. The caller's next read is whatever
  // follows that frame.
  test::WsClient held_after(std::size_t published) {
    auto client = connect("token=" + token_of("admin"), {.small_receive_buffer = true});
    publish(events::Event::make("big", std::string(32 * 1024 * 1024, 'x')));
    // Needed before the next events are published: if the server had not yet taken the big event,
    // it would count towards the backlog too.
    EXPECT_GT(client.read_part(64).first, 0u);  // the server has taken the big event
    for (std::size_t i = 0; i < published; ++i) publish(events::Event::make("order.n" + std::to_string(i), nullptr));
    while (true) {
      const auto [got, complete] = client.read_part(1 << 20);
      // A read of nothing also ends the loop, which would otherwise spin on a stream that has
      // stopped.
      if (complete || got == 0) break;
    }
    return client;
  }
};

TEST_F(WebSocketLag, TwoHundredFiftySixBehindIsStillInTime) {
  // 256 is the largest backlog that is still delivered, whole and in order.
  auto client = held_after(256);
  for (int i = 0; i < 256; ++i) {
    const auto message = client.next();
    ASSERT_EQ(message.kind, Kind::Text) << i;
    EXPECT_EQ(nlohmann::json::parse(message.text)["event"], "order.n" + std::to_string(i));
  }
  // Nothing but the marker follows, so the connection is still open and has caught up.
  EXPECT_EQ(received(client, {}), std::vector<std::string>{});
}

TEST_F(WebSocketLag, OneMoreClosesTheConnection) {
  auto client = held_after(257);
  // With 257 behind, the close comes at once: none of the waiting events is sent first, so the
  // client never sees a stream with a gap.
  EXPECT_EQ(client.next().kind, Kind::Closed);
  wait_for_receivers(0);
  EXPECT_EQ(server.state().events->receiver_count(), 0u);
}

TEST(WsFilter, PrefixesNeedTheirDotAndExactNamesTheWholeName) {
  using auth::Role;
  // "alert" is not in the family "alert.", while the bare prefix "alert." is. In the same way the
  // caissier's "table." does not cover "table_service.updated".
  EXPECT_FALSE(events::event_visible_to_role("alert", Role::Livreur));
  EXPECT_TRUE(events::event_visible_to_role("alert.", Role::Livreur));
  EXPECT_FALSE(events::event_visible_to_role("table_service.updated", Role::Caissier));
  EXPECT_TRUE(events::event_visible_to_role("payment.required", Role::Caissier));
  // "bill.requested" is an exact name, so a longer name that begins with it does not match.
  EXPECT_FALSE(events::event_visible_to_role("bill.requested.x", Role::Serveur));
  EXPECT_FALSE(events::event_visible_to_role("order.created", Role::Livreur));
}

}  // namespace
}  // namespace zel
