/*
 * Checks which tables each role gets from the server view and in what order. Tables are given to
 * staff directly in the database, then the list is read over HTTP as a sequence of numbers.
 */
#include <gtest/gtest.h>

#include "support/floor_fixture.hpp"

namespace zel {
namespace {

class TablesServerView : public test::FloorTest {
 public:
  std::vector<std::string> seen_by(const test::HeaderList& headers) {
    const auto r = client.get("/api/server/tables", headers);
    EXPECT_EQ(r.status, 200u) << r.body;
    std::vector<std::string> numbers;
    for (const auto& row : r.json()) numbers.push_back(row["number"]);
    return numbers;
  }
  void serve(const std::string& number, const std::string& waiter) {
    test::run_sql(state(), "UPDATE restaurant_tables SET server_id = ? WHERE number = ?", waiter, number);
  }
};

TEST_F(TablesServerView, AWaiterSeesTheirOwnTablesOthersTheWholeFloor) {
  const auto terrace = test::add_zone(state(), "Terrasse", 0);
  const auto salle = test::add_zone(state(), "Salle", 1);
  for (const char* number : {"2", "10", "A1"}) test::add_table(state(), salle, number);
  for (const char* number : {"1", "3"}) test::add_table(state(), terrace, number);
  const auto waiter = user_of("serveur");
  const auto other = test::add_staff(state(), {.name = "Lova", .role = "serveur"});
  // A waiter without tables gets an empty list, not the whole floor.
  EXPECT_TRUE(seen_by(as("serveur")).empty());

  for (const char* number : {"2", "10", "3"}) serve(number, waiter);
  serve("A1", other);
  // Having a table of their own does not narrow the chef_service's list, as the loop below shows.
  serve("1", user_of("chef_service"));
  // Numbers sort as text, so 10 comes before 2. Table 3 is last although its zone comes first: the
  // waiter's list ignores zones, while the whole floor goes zone by zone.
  EXPECT_EQ(seen_by(as("serveur")), (std::vector<std::string>{"10", "2", "3"}));
  EXPECT_EQ(seen_by(test::bearer(test::token_for(state(), other))), std::vector<std::string>{"A1"});
  const std::vector<std::string> floor{"1", "3", "10", "2", "A1"};
  for (const char* role : {"gerant", "caissier", "chef_service", "livreur"})
    EXPECT_EQ(seen_by(as(role)), floor) << role;

  // A row here must equal the one the single-table route gives.
  const auto row = client.get("/api/server/tables", as("serveur")).json()[0];
  EXPECT_EQ(row, client.get("/api/tables/" + row["id"].get<std::string>(), as("serveur")).json());
  EXPECT_EQ(client.get("/api/server/tables").status, 401u);
  EXPECT_EQ(client.get("/api/server/tables", {{"x-guest-token", "g"}}).status, 401u);
}

}  // namespace
}  // namespace zel
