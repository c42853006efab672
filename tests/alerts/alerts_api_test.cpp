/*
 * Exercises listing alerts and changing their status over HTTP, on rows inserted straight into
 * smart_alerts. The active list leaves out resolved alerts and puts critical ones on top, while
 * the full list goes by creation time and stops at 200. A status change stamps resolved_at on the
 * first resolution and keeps that time afterwards. The fixture's clock stands at
 * 2026-06-15T10:00:00Z, which is the stamp a fresh resolution gets.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "alerts/fixture.hpp"

namespace zel {
namespace {

using nlohmann::json;
using test::AlertScanTest;

class AlertsApi : public AlertScanTest {
 public:
  // Values are pasted into the SQL between quotes, so they must hold no single quote; a null
  // resolved_at becomes a bare NULL.
  void stored(const std::string& id, const char* level, const char* status, const char* created_at,
              const char* resolved_at = nullptr) {
    test::run_sql(state(), fmt::format("INSERT INTO smart_alerts (id, alert_type, level, title, message, module, "
                                       "status, created_at, resolved_at) VALUES ('{}', 'stock_bas', '{}', 't-{}', "
                                       "'m', NULL, '{}', '{}', {})",
                                       id, level, id, status, created_at,
                                       resolved_at ? fmt::format("'{}'", resolved_at) : "NULL"));
  }
  std::vector<std::string> ids(const std::string& target) {
    const auto reply = client.get(target, as("livreur"));
    EXPECT_EQ(reply.status, 200u);
    std::vector<std::string> out;
    for (const auto& alert : reply.json()) out.push_back(alert["id"]);
    return out;
  }
  test::HttpResponse patch(const std::string& id, const json& body) {
    return client.send_json("PATCH", "/api/alerts/" + id, body, as("serveur"));
  }
};

TEST_F(AlertsApi, TheActiveListPutsCriticalFirstThenTheLatest) {
  stored("a", "critique", "lue", "2026-06-14T10:00:00Z");
  stored("b", "attention", "non_lue", "2026-06-15T09:00:00Z");
  stored("c", "info", "non_lue", "2026-06-15T09:30:00Z");
  stored("d", "attention", "non_lue", "2026-06-14T09:00:00Z");
  stored("e", "critique", "resolue", "2026-06-15T09:59:00Z");
  // Below "critique" the level has no weight: a comes first though it dates from the day before,
  // yet c (info, 09:30) precedes b (attention, 09:00). A read alert such as a still counts as
  // active.
  EXPECT_EQ(ids("/api/alerts?active_only=1"), (std::vector<std::string>{"a", "c", "b", "d"}));
  for (const char* other :
       {"/api/alerts", "/api/alerts?active_only=true", "/api/alerts?active_only=0", "/api/alerts?active_only="}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(ids(other), (std::vector<std::string>{"e", "c", "b", "a", "d"}));
  }
}

TEST_F(AlertsApi, TheFullListHoldsThe200LatestAndTheActiveOneEveryOpenAlert) {
  for (int i = 0; i < 250; ++i) {
    // One second apart, from x000 at 08:00:00 to x249 at 08:04:09, so the 200 latest run from x249
    // back to x050.
    stored(fmt::format("x{:03}", i), "info", "non_lue",
           fmt::format("2026-06-15T08:{:02}:{:02}Z", i / 60, i % 60).c_str());
  }
  const auto full = ids("/api/alerts");
  ASSERT_EQ(full.size(), 200u);
  EXPECT_EQ(full.front(), "x249");
  EXPECT_EQ(full.back(), "x050");
  EXPECT_EQ(ids("/api/alerts?active_only=1").size(), 250u);
}

TEST_F(AlertsApi, ARecordKeepsItsFieldOrderAndNulls) {
  stored("a", "info", "non_lue", "2026-06-15T09:00:00Z");
  EXPECT_EQ(client.get("/api/alerts", as("chef_cuisine")).body,
            R"([{"id":"a","alert_type":"stock_bas","level":"info","title":"t-a","message":"m","module":null,)"
            R"("status":"non_lue","created_at":"2026-06-15T09:00:00Z","resolved_at":null}])");
}

TEST_F(AlertsApi, TheFirstResolutionTimeStays) {
  struct Case {
    const char* resolved_at;  // stored
    const char* status;
    json after;
  };
  // Resolving again keeps the stored June 1 time, and so does moving back to "lue" or "non_lue": a
  // resolved_at is no proof that the alert is still resolved.
  const Case cases[] = {
      {nullptr, "resolue", "2026-06-15T10:00:00+00:00"},
      {"2026-06-01T00:00:00Z", "resolue", "2026-06-01T00:00:00Z"},
      {nullptr, "lue", nullptr},
      {nullptr, "non_lue", nullptr},
      {"2026-06-01T00:00:00Z", "non_lue", "2026-06-01T00:00:00Z"},
      {"2026-06-01T00:00:00Z", "lue", "2026-06-01T00:00:00Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} -> {}", c.resolved_at ? c.resolved_at : "null", c.status));
    test::run_sql(state(), "DELETE FROM smart_alerts");
    stored("a", "info", c.resolved_at ? "resolue" : "non_lue", "2026-06-15T09:00:00Z", c.resolved_at);
    const auto reply = patch("a", {{"status", c.status}});
    ASSERT_EQ(reply.status, 200u) << reply.body;
    EXPECT_EQ(reply.json()["status"], c.status);
    EXPECT_EQ(reply.json()["resolved_at"], c.after);
  }
  // The last case moved a resolved alert to "lue", so it is listed as active with its resolved_at
  // still set.
  EXPECT_EQ(ids("/api/alerts?active_only=1"), (std::vector<std::string>{"a"})) << "taken back from resolved";
  EXPECT_TRUE(events.take_names().empty());
}

TEST_F(AlertsApi, StatusChangeRefusals) {
  stored("a", "info", "non_lue", "2026-06-15T09:00:00Z");
  // The missing session is reported before the invalid status, which would give 400.
  EXPECT_EQ(client.send_json("PATCH", "/api/alerts/a", json{{"status", "bad"}}).status, 401u);
  struct Case {
    const char* id;
    const char* status;
    unsigned code;
    const char* error;
  };
  // Statuses are matched with their case, hence the refusal of "Resolue".
  const Case cases[] = {
      {"a", "Resolue", 400, "statut invalide"},
      {"a", "", 400, "statut invalide"},
      {"nope", "lue", 404, "alerte introuvable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.id, c.status));
    const auto reply = patch(c.id, {{"status", c.status}});
    EXPECT_EQ(reply.status, c.code);
    EXPECT_EQ(reply.json()["error"], c.error);
  }
  EXPECT_EQ(sql_text("SELECT status FROM smart_alerts"), "non_lue");
  EXPECT_EQ(test::sql_count(state(), "SELECT COUNT(*) FROM smart_alerts"), 1);
  EXPECT_EQ(client.get("/api/alerts").status, 401u);
}

}  // namespace
}  // namespace zel
