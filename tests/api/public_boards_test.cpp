#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/floor.hpp"
#include "support/held_pool.hpp"
#include "support/raw_connection.hpp"
#include "support/staff.hpp"
#include "support/test_clock.hpp"
#include "support/test_server.hpp"

namespace zel {
namespace {

using namespace std::chrono_literals;

// The boards that screens poll: the TV boards for anyone, the delivery board and the zone list
// for staff; each with a change it shows.
class PublicBoards : public ::testing::Test {
 protected:
  struct Board {
    const char* path;
    bool for_staff;
    std::function<void()> change;
  };

  test::HttpResponse get(const Board& board) {
    return client.get(board.path, board.for_staff ? staff : test::HeaderList{});
  }
  void sql(const std::string& text) { test::run_sql(server.state(), text); }

  std::shared_ptr<test::FixedClock> clock =
      std::make_shared<test::FixedClock>(parse_rfc3339("2026-03-14T10:00:00Z").value());
  test::TestServer server{clock};
  test::HttpClient client = server.client();
  test::HeaderList staff = test::new_staff_session(server.state(), "serveur");
  std::string zone = test::add_zone(server.state(), "Salle");
  const std::vector<Board> boards = {
      {"/api/tv/kitchen", false, [this] { test::add_order(server.state(), "", "sent", "2026-03-14T09:00:00Z"); }},
      {"/api/tv/hall", false, [this] { test::add_table(server.state(), zone, "9"); }},
      {"/api/tv/waitlist", false,
       [this] {
         sql("INSERT INTO waitlist_entries (id, public_number, status, called_at, created_at) "
             "VALUES ('w', 'A1', 'called', '2026-03-14T09:00:00Z', 't0')");
       }},
      {"/api/delivery/orders", true,
       [this] {
         sql("INSERT INTO orders (id, order_number, source, order_type, status, total, created_at, updated_at) "
             "VALUES ('d', 'CMD-D', 'caisse', 'delivery', 'preparing', 25, '2026-03-14T09:00:00Z', 't0')");
         sql("INSERT INTO delivery_orders (id, order_id, customer_phone, delivery_fee, delivery_status, "
             "amount_to_collect, created_at, updated_at) VALUES ('t', 'd', '034', 3, 'en_attente_livreur', 28, 't0', "
             "'t0')");
       }},
      {"/api/delivery/zones", true,
       [this] {
         sql("INSERT INTO delivery_zones (id, name, fee, active, created_at) VALUES ('z', 'Nord', 0, 1, 't0')");
       }},
  };
};

// Within a second of its computation a board is answered as it was; a change shows after.
TEST_F(PublicBoards, AreAnsweredFromTheirComputationOfTheLastSecond) {
  for (const auto& board : boards) {
    SCOPED_TRACE(board.path);
    const auto before = get(board);
    ASSERT_EQ(before.status, 200u) << before.body;
    board.change();
    EXPECT_EQ(get(board).body, before.body);
    clock->advance(999ms);
    EXPECT_EQ(get(board).body, before.body);
    clock->advance(1ms);
    const auto after = get(board);
    EXPECT_EQ(after.status, 200u);
    EXPECT_NE(after.body, before.body);
  }
  EXPECT_EQ(client.get("/api/delivery/zones").status, 401u);
}

// Neither a held blocking pool nor the I/O threads answer them: they wait for the readers.
TEST_F(PublicBoards, AreReadOnTheReadersPool) {
  auto& runtime = server.runtime();
  test::HeldPool blocking(runtime.blocking(), runtime.threads().blocking);
  for (const auto& board : boards) EXPECT_EQ(get(board).status, 200u) << board.path;

  test::HeldPool readers(runtime.pools().read, runtime.threads().read);
  std::vector<test::RawConnection> waiting;
  for (const auto& board : boards) {
    std::string request = "GET " + std::string(board.path) + " HTTP/1.1\r\nHost: a\r\n";
    if (board.for_staff) request += staff.front().first + ": " + staff.front().second + "\r\n";
    waiting.emplace_back(server.port());
    waiting.back().send(request + "\r\n");
  }
  const auto whole = [](std::string_view bytes) { return test::parse_response(bytes).has_value(); };
  for (auto& connection : waiting) EXPECT_EQ(connection.receive(whole, 500ms), "");
  readers.release();
  for (auto& connection : waiting) {
    const auto r = test::parse_response(connection.receive(whole));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200u);
  }
}

}  // namespace
}  // namespace zel
