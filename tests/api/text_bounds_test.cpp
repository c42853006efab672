#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/text_bounds.hpp"
#include "order_api/fixture.hpp"

namespace zel {
namespace {

using nlohmann::json;

// The texts that the staff's and the guests' devices store as sent, one row per text member:
// one character past its bound is refused and stores nothing, the bound itself is stored.
// request_texts_test.cpp refuses every text of every route past its bound; these show the text at
// its bound in the row it makes.
class TextBounds : public test::OrderApiTest {
 public:
  struct Case {
    const char* method;
    std::string target;
    json body;                // a request the route takes
    json::json_pointer text;  // where the bounded text goes in it
    std::size_t bound;
    std::string label;    // as the refusal names it
    std::string counted;  // the table a stored request adds a row to; none for an update, whose reply shows it
  };

  std::int64_t rows(const std::string& table) {
    return table.empty() ? 0 : test::sql_count(state(), "SELECT COUNT(*) FROM " + table);
  }

  // Each text member of the case's record past its bound, then at it, in code points: a text of
  // two-byte characters is as long as one of one-byte characters.
  void check(const Case& c) {
    SCOPED_TRACE(fmt::format("{} {} {}", c.method, c.target, c.text.to_string()));
    auto body = c.body;
    const auto before = rows(c.counted);
    body[c.text] = std::string(c.bound, 'e') + "\xC3\xA9";
    const auto refused = call(c.method, c.target, body, as("admin"));
    EXPECT_EQ(refused.status, 400u);
    EXPECT_EQ(refused.json()["error"], fmt::format("texte trop long : {} ({} caracteres au plus)", c.label, c.bound));
    EXPECT_EQ(rows(c.counted), before);

    std::string at_bound;
    for (std::size_t i = 0; i < c.bound; ++i) at_bound += "\xC3\xA9";
    body[c.text] = at_bound;
    const auto stored = call(c.method, c.target, body, as("admin"));
    EXPECT_EQ(stored.status, 200u) << stored.body.substr(0, 200);
    if (c.counted.empty()) {
      EXPECT_NE(stored.body.find(at_bound), std::string::npos);
    } else {
      EXPECT_EQ(rows(c.counted), before + 1);
    }
  }

  std::string plate = dish(4000);
  std::string category = test::sql_text(state(), "SELECT id FROM menu_categories");
};

TEST_F(TextBounds, OrderTextsAreBoundedAndStoredAtTheirBound) {
  const json order = {{"source", "serveur"}, {"table_id", t1.id}, {"items", {line(plate, 1)}}};
  const std::vector<Case> cases = {
      {"POST", "/api/orders", order, "/notes_client"_json_pointer, kMaxOrderNoteText, "notes_client", "orders"},
      {"POST", "/api/orders", order, "/items/0/notes"_json_pointer, kMaxOrderNoteText, "notes", "orders"},
      {"POST", "/api/orders", order, "/idempotency_key"_json_pointer, kMaxKeyText, "idempotency_key", "orders"},
  };
  for (const auto& c : cases) check(c);
}

TEST_F(TextBounds, MenuTablesAndStaffTextsAreBoundedAndStoredAtTheirBound) {
  const json item = {{"category_id", category}, {"name", "Plat"}, {"price", 1000}};
  const json zone_body = {{"name", "Terrasse"}};
  const json user = {{"name", "Lina"}, {"role", "serveur"}, {"pin", "48213597"}};
  const std::vector<Case> cases = {
      {"POST", "/api/menu/categories", {{"name", "x"}}, "/name"_json_pointer, kMaxShortText, "name", "menu_categories"},
      {"POST", "/api/menu/items", item, "/name"_json_pointer, kMaxShortText, "name", "menu_items"},
      {"POST", "/api/menu/items", item, "/description"_json_pointer, kMaxDescriptionText, "description", "menu_items"},
      {"POST",
       "/api/menu/items/" + plate + "/options",
       {{"name", "x"}, {"option_type", "supplement"}},
       "/name"_json_pointer,
       kMaxOptionText,
       "name",
       "menu_item_options"},
      {"POST", "/api/zones", zone_body, "/name"_json_pointer, kMaxShortText, "name", "table_zones"},
      {"PATCH", "/api/zones/" + zone, zone_body, "/floor_label"_json_pointer, kMaxShortText, "floor_label", ""},
      {"POST",
       "/api/tables",
       {{"zone_id", zone}, {"number", "x"}},
       "/number"_json_pointer,
       kMaxShortText,
       "number",
       "restaurant_tables"},
      {"POST", "/api/users", user, "/name"_json_pointer, kMaxShortText, "name", "users"},
  };
  for (const auto& c : cases) check(c);
}

TEST_F(TextBounds, InvoiceAndPaymentTextsAreBoundedAndStoredAtTheirBound) {
  const auto order_id = place(t1, json::array({line(plate, 1)}))["id"].get<std::string>();
  set_status(order_id, "served");
  const auto paid =
      call("POST", "/api/payments", {{"order_id", order_id}, {"method", "especes"}, {"amount", 1}}, as("admin"));
  ASSERT_EQ(paid.status, 200u) << paid.body;
  const json invoice = {{"order_id", order_id}};
  const json payment = {{"order_id", order_id}, {"method", "especes"}, {"amount", 1}};
  const std::vector<Case> cases = {
      {"POST", "/api/invoices", invoice, "/customer_name"_json_pointer, kMaxShortText, "customer_name", "invoices"},
      {"POST", "/api/invoices", invoice, "/customer_address"_json_pointer, kMaxLongText, "customer_address",
       "invoices"},
      {"POST", "/api/invoices", invoice, "/customer_company"_json_pointer, kMaxShortText, "customer_company",
       "invoices"},
      {"POST", "/api/payments", payment, "/idempotency_key"_json_pointer, kMaxKeyText, "idempotency_key", "payments"},
      {"POST",
       "/api/payments/" + paid.json()["id"].get<std::string>() + "/void",
       {{"reason", "x"}},
       "/reason"_json_pointer,
       kMaxReasonText,
       "reason",
       ""},
  };
  for (const auto& c : cases) check(c);
}

}  // namespace
}  // namespace zel
