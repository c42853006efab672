/*
 * Checks the limits on orders over HTTP: the quantity of a line, the number and size of its
 * options, its lowest price and the number of lines in an order. The same values go through
 * creation and the line add, and where it applies through the quantity change or the merge, so
 * that no path is looser than another. After refusals, row counts or order columns show that
 * nothing was written.
 */
#include <gtest/gtest.h>

#include "order_api/fixture.hpp"

namespace zel {
namespace {

using nlohmann::json;

class OrderBounds : public test::OrderApiTest {
 public:
  test::HttpResponse create(const json& items) {
    return call("POST", "/api/orders", {{"source", "serveur"}, {"items", items}}, as("admin"));
  }
  test::HttpResponse add(const std::string& order_id, const json& body) {
    return call("POST", "/api/orders/" + order_id + "/items", body, as("admin"));
  }
  static json options(std::size_t n, double delta = 0) {
    auto out = json::array();
    for (std::size_t i = 0; i < n; ++i) out.push_back({{"name", "o" + std::to_string(i)}, {"price_delta", delta}});
    return out;
  }
  // Gives n separate lines of quantity 1 for the same dish, so the number of lines grows and not a
  // quantity.
  static json lines(const std::string& dish_id, std::size_t n) {
    auto out = json::array();
    for (std::size_t i = 0; i < n; ++i) out.push_back(line(dish_id, 1));
    return out;
  }

  // The initializer runs after the base fixture is constructed, which dish needs; each test gets
  // its own dish at 1000.
  std::string plate = dish(1000);
};

// Creation, the line add and the quantity change share one bound, and a refusal writes nothing.
TEST_F(OrderBounds, ALineQuantityIsOneTo999ForEveryCaller) {
  struct Case {
    std::int64_t quantity;
    unsigned status;
    const char* error;
  };
  // The cases stand on both sides of each bound. The last one is the largest 64-bit integer, so
  // the bound has to be checked before any arithmetic that could overflow.
  const Case cases[] = {
      {0, 400, "la quantite doit etre au moins 1"},
      {1, 200, nullptr},
      {999, 200, nullptr},
      {1000, 400, "la quantite ne peut pas depasser 999"},
      {1'000'000'000'000, 400, "la quantite ne peut pas depasser 999"},
      {9'223'372'036'854'775'807, 400, "la quantite ne peut pas depasser 999"},
  };
  const auto order = place(t1, json::array({line(plate, 1)}));
  const std::string id = order["id"];
  const auto item = "/api/orders/" + id + "/items/" + order["items"][0]["id"].get<std::string>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quantity);
    // Counted anew for each case, because the accepted ones add an order and lines.
    const auto orders_before = count("orders");
    const auto lines_before = count("order_items");
    // The elements of a braced list are evaluated from left to right, so creation, line add and
    // quantity change run in that order.
    const test::HttpResponse replies[] = {create(json::array({line(plate, c.quantity)})),
                                          add(id, line(plate, c.quantity)),
                                          call("PATCH", item, {{"quantity", c.quantity}}, as("admin"))};
    for (const auto& r : replies) {
      EXPECT_EQ(r.status, c.status) << r.body;
      if (c.error) {
        EXPECT_EQ(r.json()["error"], c.error);
      }
    }
    if (c.error) {
      EXPECT_EQ(count("orders"), orders_before);
      EXPECT_EQ(count("order_items"), lines_before);
    }
    // Brings the line back to 1 after the accepted 999, so each case changes the same starting
    // quantity.
    call("PATCH", item, {{"quantity", 1}}, as("admin"));
  }
}

TEST_F(OrderBounds, ALineHoldsAtMost50OptionsOfBoundedDeltas) {
  struct Case {
    const char* name;
    json options;
    unsigned status;
    const char* error;
  };
  // The bound on a delta includes 1e9 itself and holds for negative amounts too. A double holds
  // 1e9 + 1 exactly, so that case really lies past the limit.
  const Case cases[] = {
      {"50 options", options(50), 200, nullptr},
      {"51 options", options(51), 400, "une ligne compte au plus 50 options"},
      {"a delta of 1e9", options(1, 1e9), 200, nullptr},
      {"a delta past 1e9", options(1, 1e9 + 1), 400, "montant invalide"},
      {"a huge negative delta", options(1, -1e300), 400, "montant invalide"},
  };
  const std::string id = place(t1, json::array({line(plate, 1)}))["id"];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& r : {create(json::array({line(plate, 1, c.options)})), add(id, line(plate, 1, c.options))}) {
      EXPECT_EQ(r.status, c.status) << r.body;
      if (c.error) {
        EXPECT_EQ(r.json()["error"], c.error);
      }
    }
  }
}

// An admin may lower a line's price with an option, never below nothing.
TEST_F(OrderBounds, ALineNeverCountsBelowZero) {
  const auto cheap = dish(1000);
  // The option belongs to the menu, so its delta of -1200 is known to the server whatever the
  // caller sends.
  test::run_sql(state(),
                "INSERT INTO menu_item_options (id, menu_item_id, name, option_type, price_delta) VALUES (?, ?, "
                "'Demi', 'portion', -1200)",
                new_id(), cheap);
  struct Case {
    const char* name;
    json options;
    unsigned status;
  };
  // The dish costs 1000: a delta of -1000 leaves 0 and passes, -1000.5 leaves -0.5 and fails. The
  // last case sends 0 for Demi, but the menu's -1200 applies and gives -200, so a caller cannot
  // hide the real delta.
  const Case cases[] = {
      {"down to nothing", json::array({{{"name", "Remise"}, {"price_delta", -1000}}}), 200},
      {"below nothing", json::array({{{"name", "Remise"}, {"price_delta", -1000.5}}}), 400},
      {"the menu's own delta below nothing", json::array({{{"name", "Demi"}, {"price_delta", 0}}}), 400},
  };
  const std::string id = place(t1, json::array({line(plate, 1)}))["id"];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lines_before = count("order_items");
    for (const auto& r : {create(json::array({line(cheap, 2, c.options)})), add(id, line(cheap, 2, c.options))}) {
      EXPECT_EQ(r.status, c.status) << r.body;
      if (c.status == 400) {
        EXPECT_EQ(r.json()["error"], "le montant d'une ligne ne peut pas etre negatif");
      }
    }
    if (c.status == 400) {
      EXPECT_EQ(count("order_items"), lines_before);
    }
  }
  // The plate counts 1000 and the one accepted line adds 2 times 0, so the subtotal does not move.
  EXPECT_EQ(std::stod(order_column(id, "subtotal")), 1000.0);
}

TEST_F(OrderBounds, AnOrderHoldsAtMost500LinesAcrossCreationAddAndMerge) {
  // The creation is refused as a whole, with no order cut down to 500 lines.
  const auto too_many = create(lines(plate, 501));
  EXPECT_EQ(too_many.status, 400u);
  EXPECT_EQ(too_many.json()["error"], "une commande compte au plus 500 lignes");
  EXPECT_EQ(count("orders"), 0);

  const auto full = create(lines(plate, 500));
  ASSERT_EQ(full.status, 200u) << full.body;
  const auto one_more = add(full.json()["id"], line(plate, 1));
  EXPECT_EQ(one_more.status, 400u);
  EXPECT_EQ(one_more.json()["error"], "une commande compte au plus 500 lignes");

  // Each order is within the limit, but 300 and 201 lines make 501 together, so the merge has to
  // check the sum.
  const std::string target = place(t1, lines(plate, 300))["id"];
  const std::string source = place(t2, lines(plate, 201))["id"];
  const auto merge = [&](const std::string& from) {
    return call("POST", "/api/orders/" + target + "/merge", {{"source_order_id", from}}, as("admin"));
  };
  const auto refused = merge(source);
  EXPECT_EQ(refused.status, 400u);
  EXPECT_EQ(refused.json()["error"], "une commande compte au plus 500 lignes");
  // The refused merge must not have moved some of the lines or closed the source order.
  EXPECT_EQ(test::sql_count(state(), "SELECT COUNT(*) FROM order_items WHERE order_id = ?", source), 201);
  EXPECT_EQ(order_column(source, "status"), "draft");

  // 300 and 200 make exactly 500, which is allowed. It also shows that the refused merge added
  // nothing to the target.
  const std::string fits = place(std::nullopt, lines(plate, 200))["id"];
  EXPECT_EQ(merge(fits).status, 200u);
}

}  // namespace
}  // namespace zel
