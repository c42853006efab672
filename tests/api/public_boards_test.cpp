/*
 * Drives the polled boards over HTTP to check that they are never behind the writes and that their
 * reads run on the readers' pool. Each board is paired with a write that returns a text the board
 * must show afterwards, so the tests can walk one list without knowing what a board holds. One
 * test writes and reads in turn, another does so from several threads at once, and the last holds
 * the pools to see which of them the answers depend on. The server runs on a fixed clock, so
 * nothing passes for fresh merely because time went by.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/floor.hpp"
#include "support/held_pool.hpp"
#include "support/raw_connection.hpp"
#include "support/staff.hpp"
#include "support/test_clock.hpp"
#include "support/test_server.hpp"
#include "support/together.hpp"

namespace zel {
namespace {

using namespace std::chrono_literals;

// The boards that screens poll: the TV boards for anyone, the delivery board and the zone list
// for staff; each with a write through the API that it shows, and what of it shows.
class PublicBoards : public ::testing::Test {
 protected:
  // The text that write returns must be absent from the board before the write and present after
  // it; an empty one means that the write failed.
  struct Board {
    const char* path;
    bool for_staff;
    std::function<std::string()> write;
  };

  test::HttpResponse get(const Board& board) {
    return client.get(board.path, board.for_staff ? staff : test::HeaderList{});
  }
  void sql(const std::string& text) { test::run_sql(server.state(), text); }
  // The reply of a write that must succeed.
  nlohmann::json post(const std::string& target, const nlohmann::json& body) {
    // EXPECT rather than ASSERT, since gtest's ASSERT macros need a function returning void. After
    // a failure the empty object lets callers still use value(), which then gives "", and the test
    // stops on that empty text.
    const auto r = client.send_json("POST", target, body, admin);
    EXPECT_EQ(r.status, 200u) << target << " " << r.body;
    return r.status == 200u ? r.json() : nlohmann::json::object();
  }
  std::string new_order_id() {
    return post("/api/orders", {{"source", "serveur"}, {"items", {{{"menu_item_id", "dish"}, {"quantity", 1}}}}})
        .value("id", "");
  }

  // Members are built in the order they are declared, and the later ones need the earlier: the
  // server takes the clock, the sessions and the zone need the server, and the table needs the
  // zone.
  std::shared_ptr<test::FixedClock> clock =
      std::make_shared<test::FixedClock>(parse_rfc3339("2026-03-14T10:00:00Z").value());
  test::TestServer server{clock};
  test::HttpClient client = server.client();
  test::HeaderList staff = test::new_staff_session(server.state(), "serveur");
  test::HeaderList admin = test::new_staff_session(server.state(), "admin");
  std::string zone = test::add_zone(server.state(), "Salle");
  std::string free_table = test::add_table(server.state(), zone, "12").id;
  // The value is of no use; the initialiser is there to insert the menu item 'dish' once the
  // server exists and before any order names it.
  bool dish = [this] {
    sql("INSERT INTO menu_categories (id, name) VALUES ('plats', 'Plats');"
        "INSERT INTO menu_items (id, category_id, name, price, created_at) "
        "VALUES ('dish', 'plats', 'Romazava', 12.5, 't0')");
    return true;
  }();
  // The writes capture this and run only when a test calls them, so building the list changes
  // nothing in the database.
  const std::vector<Board> boards = {
      {"/api/tv/kitchen", false,
       [this] {
         const auto id = new_order_id();
         post("/api/orders/" + id + "/send", nlohmann::json::object());
         return id;
       }},
      {"/api/tv/hall", false,
       [this] {
         return post("/api/tables", {{"zone_id", zone}, {"number", "9"}}).value("id", "");
       }},
      {"/api/tv/waitlist", false,
       [this] {
         // The party is given the free table, and the text to look for is its public number, not
         // the id of the entry.
         const auto entry = post("/api/waitlist", {{"guest_count", 2}});
         post("/api/waitlist/" + entry.value("id", "") + "/assign-table", {{"table_id", free_table}});
         return entry.value("public_number", "");
       }},
      {"/api/delivery/orders", true,
       [this] {
         return post("/api/delivery/orders", {{"customer_name", "Soa"},
                                              {"customer_phone", "0341100000"},
                                              {"address", "Lot II A 12"},
                                              {"items", {{{"menu_item_id", "dish"}, {"quantity", 2}}}}})
             .value("id", "");
       }},
      {"/api/delivery/zones", true,
       [this] {
         return post("/api/delivery/zones", {{"name", "Nord"}}).value("id", "");
       }},
  };
};

// A board read right after a write shows it, on a clock that has not moved; reads between two
// writes answer alike.
TEST_F(PublicBoards, ShowWhatWasWrittenRightBeforeTheRead) {
  for (const auto& board : boards) {
    SCOPED_TRACE(board.path);
    // This read also gives the server a chance to keep a reply, which would lack the new text if
    // it were served again after the write.
    const auto before = get(board);
    ASSERT_EQ(before.status, 200u) << before.body;
    const auto written = board.write();
    ASSERT_FALSE(written.empty());
    // Without this check, finding the text after the write would prove nothing about the write.
    ASSERT_EQ(before.body.find(written), std::string::npos);
    const auto after = get(board);
    ASSERT_EQ(after.status, 200u);
    EXPECT_NE(after.body.find(written), std::string::npos) << after.body;
    // With no write in between and the clock standing still, the two bodies must match byte for
    // byte.
    EXPECT_EQ(get(board).body, after.body);
  }
  EXPECT_EQ(client.get("/api/delivery/zones").status, 401u);
}

// Devices that each write and then read at once, all together, each find their own row, however
// their reads meet the computations of the others'.
TEST_F(PublicBoards, DevicesWritingAndReadingTogetherEachSeeTheirOwnWrite) {
  constexpr std::size_t kDevices = 8;
  // Each thread writes only its own slot, so no lock is needed, and the result is judged on the
  // test's thread once all are done.
  std::vector<std::string> missing(kDevices);
  test::start_together(kDevices, [&](std::size_t i) {
    test::HttpClient device(server.port());
    const auto name = "Zone " + std::to_string(i);
    // Names differ by device and by round, such as "Zone 3.2", so a device cannot mistake
    // another's row or its own earlier one for the new one.
    for (int round = 0; round < 5; ++round) {
      const auto zone_name = name + "." + std::to_string(round);
      const auto created = device.send_json("POST", "/api/delivery/zones", nlohmann::json{{"name", zone_name}}, admin);
      const auto list = device.get("/api/delivery/zones", admin);
      // The quotes make the search match a whole JSON string, not part of a longer name. The first
      // miss ends the device's rounds and leaves its zone name in the failure message.
      if (created.status != 200u || list.body.find('"' + zone_name + '"') == std::string::npos) {
        missing[i] = zone_name;
        return;
      }
    }
  });
  EXPECT_EQ(missing, std::vector<std::string>(kDevices));
}

// Neither a held blocking pool nor the I/O threads answer them: they wait for the readers.
TEST_F(PublicBoards, AreReadOnTheReadersPool) {
  auto& runtime = server.runtime();
  // Every blocking thread is occupied, so a board that needed one could not answer below.
  test::HeldPool blocking(runtime.blocking(), runtime.threads().blocking);
  for (const auto& board : boards) EXPECT_EQ(get(board).status, 200u) << board.path;

  test::HeldPool readers(runtime.pools().read, runtime.threads().read);
  // Raw connections let all the requests be sent before any reply is read; the client used
  // elsewhere returns only with a response.
  std::vector<test::RawConnection> waiting;
  for (const auto& board : boards) {
    std::string request = "GET " + std::string(board.path) + " HTTP/1.1\r\nHost: a\r\n";
    if (board.for_staff) request += staff.front().first + ": " + staff.front().second + "\r\n";
    waiting.emplace_back(server.port());
    waiting.back().send(request + "\r\n");
  }
  const auto whole = [](std::string_view bytes) { return test::parse_response(bytes).has_value(); };
  // Silence on every connection rules out the I/O threads, which are free and would have answered
  // by now.
  for (auto& connection : waiting) EXPECT_EQ(connection.receive(whole, 500ms), "");
  readers.release();
  for (auto& connection : waiting) {
    // The same requests must now succeed, which shows that they were waiting for a reader and had
    // not been lost or refused.
    const auto r = test::parse_response(connection.receive(whole));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200u);
  }
}

}  // namespace
}  // namespace zel
