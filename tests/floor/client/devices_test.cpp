/*
 * Covers how a guest's device is recognised and refused. The user agent is taken from the request
 * headers, paired with the IP address and looked up in connected_devices; the tests check these
 * steps separately, then the refusal at three guest endpoints. device() inserts the rows that the
 * lookups and the HTTP requests are matched against.
 */
#include <gtest/gtest.h>

#include "db/statement.hpp"
#include "devices/device_key.hpp"
#include "support/floor_fixture.hpp"
#include "support/log_capture.hpp"

namespace zel {
namespace {

using namespace std::string_literals;

TEST(DeviceKey, TheUserAgentIsTheFirstHeaderWhenItIsVisibleAscii) {
  struct Case {
    std::vector<std::string> values;  // the "user-agent" headers sent
    std::string agent;
  };
  // Tab, space and ~ are accepted; a bell, 0x7f or the bytes of an accented letter turn the whole
  // value into "inconnu". An empty header stays empty, unlike a missing one, and a bad first
  // header isn't rescued by a good second one.
  const Case cases[] = {
      {{}, "inconnu"},
      {{"Mozilla/5.0 (Linux; Android 14)"}, "Mozilla/5.0 (Linux; Android 14)"},
      {{""}, ""},
      {{"a\tb ~"}, "a\tb ~"},
      {{"caf\xc3\xa9"}, "inconnu"},
      {{"bell\x07"}, "inconnu"},
      {{"del\x7f"}, "inconnu"},
      {{"first", "second"}, "first"},
      {{"caf\xc3\xa9", "second"}, "inconnu"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.agent);
    http::Headers headers;
    headers.add("Host", "x");
    for (const auto& value : c.values) headers.add("User-Agent", value);
    EXPECT_EQ(devices::device_user_agent(headers), c.agent);
  }
}

class GuestDevices : public test::FloorTest {
 public:
  // The flag is a number rather than a bool so that a test can store a value such as 2. The
  // default address is the one the test client's requests come from.
  void device(const std::string& agent, std::int64_t blocked, const std::string& ip = "127.0.0.1") {
    auto connection = state().pool->acquire();
    db::exec(connection.db(),
             "INSERT INTO connected_devices (id, device_name, ip_address, user_agent, is_blocked, connected_at, "
             "last_seen_at) VALUES (lower(hex(randomblob(16))), 'n', ?, ?, ?, 'x', 'x')",
             ip, agent, blocked);
  }
  bool blocked(const std::string& ip, const std::string& agent) {
    return devices::is_device_blocked(*state().pool, ip, agent);
  }
};

TEST_F(GuestDevices, OnlyTheExactPairWithTheFlagOneIsBlocked) {
  device("Mozilla", 1);
  device("inconnu", 1, "10.0.0.7");
  device("", 2);
  device("Safari", 0);
  struct Case {
    const char* ip;
    const char* agent;
    bool blocked;
  };
  const Case cases[] = {
      {"127.0.0.1", "Mozilla", true},  {"127.0.0.1", "mozilla", false}, {"127.0.0.1", "Mozilla ", false},
      {"127.0.0.2", "Mozilla", false}, {"10.0.0.7", "inconnu", true},   {"127.0.0.1", "", false},
      {"127.0.0.1", "Safari", false},  {"127.0.0.1", "Opera", false},
  };
  for (const auto& c : cases) EXPECT_EQ(blocked(c.ip, c.agent), c.blocked) << c.ip << " " << c.agent;
}

TEST_F(GuestDevices, AFailedLookupIsNoBlockAndIsLogged) {
  // Blocked beforehand, so the false below can't come from a missing row. With the table renamed
  // the query fails, and the guest is let through.
  device("Mozilla", 1);
  test::LogCapture logs;
  test::run_sql(state(), "ALTER TABLE connected_devices RENAME TO devices_gone");
  EXPECT_FALSE(blocked("127.0.0.1", "Mozilla"));
  EXPECT_EQ(logs.count_starting_with("appareil non verifie (127.0.0.1, Mozilla): "), 1u);
}

// Every guest entry without login refuses a blocked device before it looks for the table.
TEST_F(GuestDevices, GuestEntriesRefuseABlockedDeviceFirst) {
  struct Case {
    const char* situation;
    const char* stored_agent;
    test::HeaderList headers;
  };
  // The stored agent is what the headers are reduced to, so a missing or non-ASCII header matches
  // a row that holds "inconnu".
  const Case cases[] = {
      {"a named browser", "Mozilla", {{"user-agent", "Mozilla"}}},
      {"no user agent", "inconnu", {}},
      {"a user agent beyond ASCII", "inconnu", {{"user-agent", "caf\xc3\xa9"}}},
      {"an empty user agent", "", {{"user-agent", ""}}},
  };
  const std::pair<const char*, const char*> entries[] = {{"GET", "/api/client/table/inconnu"},
                                                         {"POST", "/api/client/table/inconnu/resume"},
                                                         {"POST", "/api/client/table/inconnu/service/activate"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.situation);
    test::run_sql(state(), "DELETE FROM connected_devices");
    device(c.stored_agent, 1);
    for (const auto& [method, path] : entries) {
      const auto r = client.send_json(method, path, R"({"code":"0000"})"s, c.headers);
      EXPECT_EQ(r.status, 403u) << path;
      EXPECT_EQ(r.body, R"({"error":"action non autorisee pour ce role"})");
    }
    // With the flag cleared the same requests get 404, which shows that the 403 came from the
    // device and not from the unknown table.
    test::run_sql(state(), "UPDATE connected_devices SET is_blocked = 0");
    for (const auto& [method, path] : entries) {
      EXPECT_EQ(client.send_json(method, path, R"({"code":"0000"})"s, c.headers).status, 404u) << path;
    }
  }
}

}  // namespace
}  // namespace zel
