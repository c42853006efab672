/*
 * Drives inventory sessions through the API and compares the report's exact JSON text after each
 * stage. The validated_sessions figure follows the sessions' current state, while
 * total_adjustments keeps the lines a validation changed even once it is cancelled.
 */
#include <gtest/gtest.h>

#include "inventory/fixture.hpp"

namespace zel::test {
namespace {

class InventoryReport : public InventoryRoom {
 protected:
  std::string report() {
    const auto r = get("/api/reports/inventory?days=7", gerant.headers);
    // ASSERT_EQ would not compile here, since it returns void from a function that returns a
    // string.
    EXPECT_EQ(r.status, 200u);
    return r.body;
  }
};

TEST_F(InventoryReport, CountsValidatedSessionsAndAdjustedLinesWhateverHappensAfter) {
  EXPECT_EQ(report(), R"({"total_adjustments":0,"validated_sessions":0})");
  const auto a = item({.name = "A", .quantity = 1});
  const auto b = item({.name = "B", .quantity = 1});
  const auto c = item({.name = "C", .quantity = 1});

  const auto matching = open_session();
  // The count equals the stock of 1, so the validated session adds no adjustment.
  counted(matching, a, 1);
  ASSERT_EQ(validate(matching, gerant.headers).status, 200u);
  EXPECT_EQ(report(), R"({"total_adjustments":0,"validated_sessions":1})");

  const auto three = open_session();
  // Each stock of 1 is counted as 2, which makes three adjusted lines.
  for (const auto& id : {a, b, c}) counted(three, id, 2);
  ASSERT_EQ(validate(three, gerant.headers).status, 200u);
  EXPECT_EQ(report(), R"({"total_adjustments":3,"validated_sessions":2})");

  // Open, counted or cancelled sessions count nowhere; a cancelled validation keeps its lines.
  const auto open = open_session();
  counted(open, a, 9);
  const auto dropped = open_session();
  counted(dropped, b, 9);
  ASSERT_EQ(client.request("POST", "/api/inventories/" + dropped + "/cancel", "", gerant.headers).status, 200u);
  ASSERT_EQ(client.request("POST", "/api/inventories/" + three + "/cancel", "", admin.headers).status, 200u);
  EXPECT_EQ(report(), R"({"total_adjustments":3,"validated_sessions":1})");
}

}  // namespace
}  // namespace zel::test
