// Every 500 leaves one log line with its route and text, at a level that tells a refusal of the
// database's checks from a failure of the engine.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/logging.hpp"
#include "support/child_process.hpp"
#include "support/log_capture.hpp"
#include "support/server_fixture.hpp"
#include "support/temp_dir.hpp"

namespace zel {
namespace {

using nlohmann::json;

// Sends a test server requests that fail and reads what it logs about them. SetUp seeds a dish, a
// table and the user marie through SQL, so that the requests have rows to refer to, to miss or to
// collide with. The first two tests read the log through a LogCapture; the last reads the files
// that init_logging writes, since it counts lines over a whole flood. That test also swaps
// spdlog's process-wide default logger and puts the previous one back at its end.
class ServerErrors : public test::ServerFixture {
 protected:
  void SetUp() override {
    sql("INSERT INTO menu_categories (id, name) VALUES ('cat', 'Plats');"
        "INSERT INTO menu_items (id, category_id, name, price, created_at) VALUES ('dish', 'cat', 'Plat', 12.5, 't0');"
        "INSERT INTO table_zones (id, name) VALUES ('zone', 'Salle');"
        "INSERT INTO restaurant_tables (id, zone_id, number, qr_token, created_at) VALUES ('t1', 'zone', '1', 'qr', "
        "'t0')");
    test::add_staff(state(), {.name = "Marie", .role = "serveur", .username = "marie"});
  }

  test::HeaderList admin = test::new_staff_session(server.state(), "admin");
};

TEST_F(ServerErrors, EachFiveHundredIsLoggedOnceWithItsRouteAtTheLevelOfItsCause) {
  const auto order = [](const json& fields) {
    auto body = json{{"source", "serveur"}, {"items", {{{"menu_item_id", "dish"}, {"quantity", 1}}}}};
    // update replaces top-level members, so a case passes just the field that gets its order
    // refused, such as a table_id of "nowhere".
    body.update(fields);
    return body;
  };
  struct Case {
    std::string name;
    std::string method;
    std::string path;
    json body;
    spdlog::level::level_enum level;
    std::string prefix;       // of the log line, before the reply's text
    std::string before = {};  // SQL run first
  };
  // The first four are refused by the database's checks and expect a warning; the last has lost
  // its table and expects an error. Its DROP TABLE is not undone, so a case added after it runs
  // without waitlist_entries.
  const std::vector<Case> cases = {
      {"an unknown table", "POST", "/api/orders", order({{"table_id", "nowhere"}}), spdlog::level::warn,
       "POST /api/orders: refusee par la base de donnees: "},
      {"a value out of its list", "POST", "/api/orders", order({{"order_channel", "sms"}}), spdlog::level::warn,
       "POST /api/orders: refusee par la base de donnees: "},
      {"a username already taken",
       "POST",
       "/api/users",
       {{"name", "M"}, {"role", "serveur"}, {"username", "marie"}},
       spdlog::level::warn,
       "POST /api/users: refusee par la base de donnees: "},
      {"a row that is not there", "PATCH", "/api/tables/nowhere", json::object(), spdlog::level::warn,
       "PATCH /api/tables/nowhere: refusee par la base de donnees: "},
      {"a table the engine cannot find", "GET", "/api/waitlist", nullptr, spdlog::level::err,
       "GET /api/waitlist: ", "DROP TABLE waitlist_entries"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.before.empty()) sql(c.before);
    // Opened after the case's SQL and closed at the end of the pass, so that it holds what this
    // one request logged.
    const test::LogCapture log;
    const auto r = c.method == "GET" ? client.get(c.path, admin) : client.send_json(c.method, c.path, c.body, admin);
    ASSERT_EQ(r.status, 500u) << r.body;
    const auto records = log.records();
    // The checks below index records[0], so an empty capture has to stop the test here.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, c.level);
    EXPECT_EQ(records[0].message, c.prefix + r.json()["error"].get<std::string>());
  }
}

TEST_F(ServerErrors, OtherRefusalsLeaveNoLine) {
  const test::LogCapture log;
  EXPECT_EQ(client.send_json("POST", "/api/orders", std::string(R"({"source":"serveur"})"), admin).status, 400u);
  EXPECT_EQ(client.get("/api/orders/nowhere", admin).status, 404u);
  EXPECT_TRUE(log.records().empty());
}

// Devices of the LAN repeating a request that fails: each route writes a few lines a minute and
// counts the rest, so that the log keeps what came before them.
TEST_F(ServerErrors, AFloodOfFailuresFromManyAddressesKeepsTheLinesBeforeIt) {
  using namespace std::chrono_literals;
  const test::TempDir dir;
  // Kept because drop_all, at the end, empties spdlog's registry, the default logger included.
  const auto previous = spdlog::default_logger();
  init_logging(dir.path());
  const std::string start = "Zel Davud: serveur LAN demarre sur le port 4180";
  const std::string code = "code de verification pour patron@example.com : 123456 (valable 10 minutes)";
  const std::string critical = "Zel Davud: echec de la synchronisation du journal de la base de donnees";
  logger()->info(start);
  logger()->warn(code);
  logger()->critical(critical);

  std::vector<test::HttpClient> devices;
  for (int i = 1; i <= 200; ++i) devices.emplace_back(server.port(), "127.0.1." + std::to_string(i));
  const json unknown_order = {{"order_id", "nowhere"}, {"rating", 5}};
  for (int i = 0; i < 1000; ++i) {
    // 1000 requests over 200 addresses make 5 from each. A limit of 5 lines per address would let
    // all 1000 through, so the counts below hold only if the limit is shared by the route.
    ASSERT_EQ(devices[static_cast<std::size_t>(i) % devices.size()]
                  .send_json("POST", "/api/client/feedback", unknown_order)
                  .status,
              500u);
  }
  // The fixture's clock moves, with no real wait. The next failure is written again, along with
  // the tally of those held back.
  clock->advance(60s);
  EXPECT_EQ(devices[0].send_json("POST", "/api/client/feedback", unknown_order).status, 500u);
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });

  std::string text;
  for (const auto& file : std::filesystem::directory_iterator(dir.path())) text += test::read_file(file.path());
  EXPECT_EQ(test::occurrences(text, start), 1u);
  EXPECT_EQ(test::occurrences(text, code), 1u);
  EXPECT_EQ(test::occurrences(text, critical), 1u);
  // 5 lines from the first minute and 1 after the clock moved make 6; the tally is 1000 - 5 = 995.
  EXPECT_EQ(test::occurrences(text, "POST /api/client/feedback: refusee par la base de donnees: "), 6u);
  EXPECT_EQ(test::occurrences(text, "POST /api/client/feedback: 995 autres echecs non journalises"), 1u);

  // The order matters: dropping after the restore would remove the restored logger too.
  spdlog::drop_all();
  spdlog::set_default_logger(previous);
}

}  // namespace
}  // namespace zel
