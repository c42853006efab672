/*
 * Checks the delivery and takeaway reports against a small set of orders whose sums can be done by
 * hand. SetUp places them before each test: most fall yesterday, and one of each kind in January
 * lies outside the default thirty days but inside ninety. The tests then read the figures, vary
 * the days parameter to move the January orders in and out, and try callers with and without
 * access. Changing an amount, a date or a status in SetUp changes the expected figures below.
 */
#include <gtest/gtest.h>

#include "support/delivery_fleet.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

// Deliveries and takeaways of yesterday, and one of each from January, on a clock at
// 2026-03-14T10:00Z.
class ChannelReports : public DeliveryFleet {
 protected:
  void SetUp() override {
    const auto nord = quoted(zone("Nord"));
    // Two zones with one name, which the report must merge into a single entry.
    const auto nord_bis = quoted(zone("Nord"));
    const auto sud = quoted(zone("Sud"));
    // Named like the report's label for deliveries without a zone, so both end up in the same
    // entry.
    const auto sans = quoted(zone("Sans zone"));
    const auto rado = quoted(driver("Rado"));
    const auto soa = quoted(driver("Soa"));
    const std::string at = "2026-03-13T08:00:00+00:00";
    const auto first = place({.total = 100, .created_at = at, .driver_id = rado, .zone_id = nord, .fee = 10});
    history_row(first, "livree", "2026-03-13T08:30:00+00:00");
    const auto second = place({.total = 50, .created_at = at, .driver_id = soa, .zone_id = nord_bis, .fee = 5});
    history_row(second, "livree", "2026-03-13T09:00:00+00:00");
    // Has no driver, no zone and no history row: it counts in the revenue but not in the average
    // time.
    place({.total = 30, .created_at = at, .fee = 3});
    // Delivered but its order is only ready: it counts as a delivery and in the average time,
    // while its 200 and its fee stay out of the sums.
    const auto unpaid =
        place({.order_status = "ready", .total = 200, .created_at = at, .driver_id = rado, .zone_id = sud, .fee = 20});
    history_row(unpaid, "livree", "2026-03-13T08:15:00+00:00");
    // Five minutes after creation; the average must use the livree row and pass over this one.
    history_row(unpaid, "sortie", "2026-03-13T08:05:00+00:00");
    place({.order_status = "cancelled", .total = 40, .created_at = at, .delivery_status = "annulee"});
    place({.total = 25, .created_at = at, .driver_id = soa, .zone_id = sud, .fee = 2, .delivery_status = "echec"});
    // The order is cancelled but the ticket is not, so this adds to the count and not to the
    // cancellations.
    place({.order_status = "cancelled", .total = 60, .created_at = at, .delivery_status = "sortie"});
    place({.total = 5, .created_at = at, .zone_id = sans, .fee = 1});
    const auto january = place({.total = 1000, .created_at = "2026-01-01T08:00:00+00:00", .fee = 100});
    // The delivery time falls within the period but the order's creation does not, and creation
    // decides.
    history_row(january, "livree", "2026-03-13T08:00:00+00:00");

    place({.order_type = "takeaway", .total = 12, .created_at = at});
    place({.order_type = "takeaway", .order_status = "cancelled", .total = 8, .created_at = at});
    place({.order_type = "takeaway", .order_status = "ready", .total = 7, .created_at = at});
    place({.order_type = "takeaway", .total = 100, .created_at = "2026-01-01T08:00:00+00:00"});
  }

  HttpResponse report(const std::string& which, const std::string& query = "") {
    return client.get("/api/reports/" + which + query, gerant.headers);
  }
};

TEST_F(ChannelReports, DeliveryReportFigures) {
  const auto reply = report("delivery");
  ASSERT_EQ(reply.status, 200u) << reply.body;
  // The key order is read from the raw text, since comparing parsed objects ignores it.
  EXPECT_EQ(keys_of(reply.body),
            (std::vector<std::string>{"avg_delivery_minutes", "by_driver", "by_zone", "cancellations", "count",
                                      "failures", "fees_collected", "revenue"}));
  auto figures = reply.json();
  // (30 + 60 + 15) / 3 minutes. It is compared with a tolerance and then removed, so the rest can
  // be compared exactly.
  EXPECT_NEAR(figures["avg_delivery_minutes"].get<double>(), 35.0, 1e-6);
  figures.erase("avg_delivery_minutes");
  // Revenue is 100 + 50 + 30 + 25 + 5 = 210 and fees are 10 + 5 + 3 + 2 + 1 = 21, the failed
  // delivery included. Entries run from the highest revenue down, and Sans zone joins the 30
  // without a zone to the 5 of the zone so named.
  EXPECT_EQ(figures, json::parse(R"({
    "by_driver": [{"driver_name": "Rado", "count": 1, "revenue": 100.0},
                  {"driver_name": "Soa", "count": 2, "revenue": 75.0},
                  {"driver_name": "Non assigne", "count": 2, "revenue": 35.0}],
    "by_zone": [{"zone_name": "Nord", "count": 2, "revenue": 150.0},
                {"zone_name": "Sans zone", "count": 2, "revenue": 35.0},
                {"zone_name": "Sud", "count": 1, "revenue": 25.0}],
    "cancellations": 1, "count": 8, "failures": 1, "fees_collected": 21.0, "revenue": 210.0})"));
  // Skips the 11 characters of the searched text, then the first closing brace ends the first
  // entry.
  const auto zone_entry = reply.body.substr(reply.body.find("\"by_zone\":[") + 11);
  EXPECT_EQ(keys_of(zone_entry.substr(0, zone_entry.find('}') + 1)),
            (std::vector<std::string>{"zone_name", "count", "revenue"}));
}

TEST_F(ChannelReports, TakeawayReportFigures) {
  const auto reply = report("takeaway");
  ASSERT_EQ(reply.status, 200u) << reply.body;
  // The ready order and the cancelled one are counted, but only the 12 is revenue.
  EXPECT_EQ(reply.body, R"({"cancellations":1,"count":3,"revenue":12.0})");
}

TEST_F(ChannelReports, DaysIsASignedDecimalElseThirtyAndHugeValuesClamp) {
  struct Case {
    std::string query;
    std::int64_t deliveries;
    std::int64_t takeaways;
  };
  // Yesterday's orders are 26 hours old, so one day misses them and two days reach them. A number
  // too long for 64 bits falls back to thirty, while one that fits but reaches too far is clamped
  // and takes in January.
  const std::vector<Case> cases = {
      {"", 8, 3},
      {"?days=", 8, 3},
      {"?days=abc", 8, 3},
      {"?days=7.5", 8, 3},
      {"?days=%2B", 8, 3},
      {"?days=99999999999999999999", 8, 3},
      {"?days=%2B90", 9, 4},
      {"?days=2", 8, 3},
      {"?days=1", 0, 0},
      {"?days=0", 0, 0},
      {"?days=-5", 0, 0},
      {"?days=abc&days=90", 9, 4},
      {"?days=739000", 9, 4},
      // Past the years 0001 to 9999, or past 64 bits once multiplied: the bound on its side.
      {"?days=800000", 9, 4},
      {"?days=999999999999", 9, 4},
      {"?days=9223372036854775807", 9, 4},
      {"?days=-3000000", 0, 0},
      {"?days=-9223372036854775808", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const auto delivery = report("delivery", c.query);
    ASSERT_EQ(delivery.status, 200u) << delivery.body;
    EXPECT_EQ(delivery.json()["count"], c.deliveries);
    EXPECT_EQ(report("takeaway", c.query).json()["count"], c.takeaways);
  }
  // With no deliveries the average is null, while the sums stay numbers and the groups are empty
  // lists.
  EXPECT_EQ(report("delivery", "?days=0").body,
            R"({"avg_delivery_minutes":null,"by_driver":[],"by_zone":[],"cancellations":0,"count":0,)"
            R"("failures":0,"fees_collected":0.0,"revenue":0.0})");
}

TEST_F(ChannelReports, OnlyManagersReadThem) {
  struct Case {
    std::string name;
    HeaderList headers;
    unsigned status;
  };
  // A session without the right gives 403, a missing one 401.
  const std::vector<Case> cases = {
      {"admin", admin.headers, 200},
      {"serveur", serveur.headers, 403},
      {"livreur", livreur.headers, 403},
      {"no token", {}, 401},
  };
  for (const auto& c : cases) {
    for (const std::string which : {"delivery", "takeaway"}) {
      SCOPED_TRACE(c.name + " " + which);
      EXPECT_EQ(client.get("/api/reports/" + which, c.headers).status, c.status);
    }
  }
}

}  // namespace
}  // namespace zel::test
