/*
 * Puts order rows in by raw SQL, reads them back through load_order_with_items and compares the
 * result as text (json_text) and as a JSON value (to_value). Failures are followed one step
 * further, from the OrderError a load throws to the reply api::from_order_error makes of it. The
 * fixture object, with its directory and pool, is built anew for each of its tests, so a test
 * writes the rows it needs itself. The last tests need no database: they cover error replies,
 * status texts and the stored form of dish options.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/routes.hpp"
#include "common/json_writer.hpp"
#include "db/open.hpp"
#include "db/statement.hpp"
#include "orders/load.hpp"
#include "orders/requests.hpp"
#include "support/temp_dir.hpp"

namespace zel::orders {
namespace {

using nlohmann::json;

// Orders and lines written by SQL, read back through the loaders.
class OrderRecords : public ::testing::Test {
 protected:
  // Statements, or with `args` one statement with them bound to its parameters in order.
  template <class... Args>
  void sql(const std::string& text, const Args&... args) {
    auto c = pool->acquire();
    if constexpr (sizeof...(args) == 0) {
      c.db().exec(text);
    } else {
      db::exec(c.db(), text.c_str(), args...);
    }
  }
  // The id is bound and also spliced into the order number, so "o1" gives 'CMD-o1' and two ids
  // give two numbers; an id with a quote in it would break the SQL text. Columns not named here
  // are left to the schema.
  void add_order(const std::string& id) {
    sql("INSERT INTO orders (id, order_number, source, created_at, updated_at) VALUES (?, 'CMD-" + id +
            "', 'caisse', 't0', 't0')",
        id);
  }
  OrderWithItems load(const std::string& id) {
    auto c = pool->acquire();
    return load_order_with_items(c.db(), id);
  }
  // Another exception type passes through and fails the test by itself. ADD_FAILURE does not stop
  // the function, so a value must still be returned when the load succeeds; callers expect the
  // kinds Db or NotFound.
  OrderError load_error(const std::string& id) {
    try {
      load(id);
    } catch (const OrderError& e) {
      return e;
    }
    ADD_FAILURE() << "loaded " << id;
    return OrderError::invalid("");
  }

  // Must stay declared before the pool: members are built in order and destroyed in reverse, so
  // the directory is there when the database opens and the fixture lets go of the pool before the
  // directory object ends.
  test::TempDir dir;
  std::shared_ptr<db::Pool> pool = db::open_database(dir.path());
};

// Values that show how the writer treats them: the quotes in notes_client need escaping, 12000 and
// 0 must come out as 12000.0 and 0.0, 1e16 keeps its exponent, and NULL becomes null.
constexpr const char* kFullOrder =
    "INSERT INTO orders (id, order_number, table_id, server_id, source, status, notes_client, notes_kitchen, subtotal, "
    "discount_total, service_charge, total, cancelled_reason, created_at, updated_at, extra_minutes, priority, "
    "order_type, order_channel, tax_amount, idempotency_key) VALUES ('o1', 'CMD-000042', NULL, NULL, 'serveur', "
    "'served', 'sans \"sel\"', 'vite', 12000, 0, 1200.5, 13200.5, NULL, '2026-01-02T03:04:05+00:00', "
    "'2026-01-02T03:05:00+00:00', 5, 1, 'dine_in', 'sur_place', 1e16, 'k1')";

TEST_F(OrderRecords, ReplyFormKeepsFieldOrderAndTheValueFormSortsItsKeys) {
  sql(kFullOrder);
  // Without a column list the eleven values go in by position, so a column added to order_items
  // makes both inserts fail. The reply shows ten fields for a line; the last column is not among
  // them.
  sql("INSERT INTO order_items VALUES ('i1', 'o1', NULL, 'Soupe', 500, 2, '[]', NULL, 'served', 't1', NULL)");
  sql("INSERT INTO order_items VALUES ('i2', 'o1', NULL, 'Pain', 0.25, -1, NULL, 'x', 'pending', 't2', NULL)");
  const auto order = load("o1");

  const std::string reply = json_text(order);
  // Compared as one text, so field order, number form and escaping all count. options_json stays a
  // string, "[]" in quotes, and is not unfolded into an array.
  EXPECT_EQ(reply,
            R"({"id":"o1","order_number":"CMD-000042","table_id":null,"server_id":null,"source":"serveur",)"
            R"("status":"served","notes_client":"sans \"sel\"","notes_kitchen":"vite","subtotal":12000.0,)"
            R"("discount_total":0.0,"service_charge":1200.5,"total":13200.5,"cancelled_reason":null,)"
            R"("created_at":"2026-01-02T03:04:05+00:00","updated_at":"2026-01-02T03:05:00+00:00",)"
            R"("extra_minutes":5,"priority":1,"order_type":"dine_in","order_channel":"sur_place","tax_amount":1e16,)"
            R"("items":[{"id":"i1","order_id":"o1","menu_item_id":null,"name_snapshot":"Soupe","price_snapshot":500.0,)"
            R"("quantity":2,"options_json":"[]","notes":null,"status":"served","created_at":"t1"},)"
            R"({"id":"i2","order_id":"o1","menu_item_id":null,"name_snapshot":"Pain","price_snapshot":0.25,)"
            R"("quantity":-1,"options_json":null,"notes":"x","status":"pending","created_at":"t2"}]})");

  const auto value = to_value(order);
  // Equality of JSON objects ignores the order of keys, so this holds although the two texts
  // differ below.
  EXPECT_EQ(value, json::parse(reply));
  const std::string written = zel::json_text(value);
  EXPECT_NE(written, reply);
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix test.
  EXPECT_EQ(written.rfind(R"({"cancelled_reason":null,"created_at":)", 0), 0u) << written;
  EXPECT_NE(written.find(R"("items":[{"created_at":"t1","id":"i1","menu_item_id":null,)"), std::string::npos);
  EXPECT_NE(written.find(R"("tax_amount":1e16,"total":13200.5,"updated_at")"), std::string::npos);

  // The flattened form goes on inside the caller's object.
  std::string flat;
  JsonWriter out(flat);
  out.begin_object();
  // write_fields writes the members without braces, so the caller opens and closes the object and
  // may add keys. The expected text is the reply less its last brace, then the extra key.
  write_fields(out, order);
  out.key("delivery").null().end_object();
  EXPECT_EQ(flat, reply.substr(0, reply.size() - 1) + R"(,"delivery":null})");
}

TEST_F(OrderRecords, AnOrderWithoutLinesHasAnEmptyList) {
  add_order("o1");
  const auto order = load("o1");
  EXPECT_TRUE(order.items.empty());
  EXPECT_NE(json_text(order).find(R"("tax_amount":0.0,"items":[]})"), std::string::npos);
  // If the key were missing, operator[] would give null here, which is not equal to an empty
  // array.
  EXPECT_EQ(to_value(order)["items"], json::array());
}

TEST_F(OrderRecords, LinesComeOldestFirstAndLinesOfOneTimeInTheirWritingOrder) {
  add_order("o1");
  add_order("o2");
  // The ids are chosen so that no simpler order passes: "c" is written first but is the newest,
  // and b, z, a share t1 without being in id order. "other" has the oldest time but belongs to o2,
  // so it must not show up.
  for (const auto& [id, at] : std::vector<std::pair<std::string, std::string>>{
           {"c", "t2"}, {"b", "t1"}, {"z", "t1"}, {"a", "t1"}, {"other", "t0"}}) {
    const std::string order = id == "other" ? "o2" : "o1";
    sql("INSERT INTO order_items (id, order_id, name_snapshot, price_snapshot, created_at) VALUES (?, ?, 'n', 1, ?)",
        id, order, at);
  }
  std::vector<std::string> ids;
  for (const auto& item : load("o1").items) ids.push_back(item.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"b", "z", "a", "c"}));
  auto c = pool->acquire();
  // An unknown order gives an empty list here, whereas load_order throws for one.
  EXPECT_TRUE(load_order_items(c.db(), "nothing").empty());
}

TEST_F(OrderRecords, RowsDecodeStrictlyByStorageClass) {
  struct Case {
    std::string change;
    std::string message;
  };
  // SQLite keeps a value that its column's affinity cannot convert without loss, so 1.5 stays a
  // REAL in an INTEGER column and 'trois' stays TEXT. The writes therefore succeed and the refusal
  // comes from the decoding.
  const std::vector<Case> cases = {
      {"UPDATE orders SET priority = 1.5", "error occurred while decoding column \"priority\": expected INTEGER"},
      {"UPDATE orders SET extra_minutes = 'trois'",
       "error occurred while decoding column \"extra_minutes\": expected INTEGER"},
      {"UPDATE orders SET subtotal = 'abc'", "error occurred while decoding column \"subtotal\": expected REAL"},
      {"UPDATE orders SET order_number = x'00'",
       "error occurred while decoding column \"order_number\": expected TEXT"},
      {"INSERT INTO order_items (id, order_id, name_snapshot, price_snapshot, quantity, created_at) "
       "VALUES ('i', 'o1', 'n', 1, 2.5, 't')",
       "error occurred while decoding column \"quantity\": expected INTEGER"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    // Takes away the row the previous case spoilt, so the same id can be used again and the
    // updates, which have no WHERE, touch one order.
    sql("DELETE FROM orders");
    add_order("o1");
    sql(c.change);
    const auto error = load_error("o1");
    EXPECT_EQ(error.kind(), OrderError::Kind::Db);
    EXPECT_EQ(error.message(), c.message);
    const auto reply = api::from_order_error(error);
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.message, c.message);
  }
}

TEST_F(OrderRecords, AnUnknownIdIsNotFound) {
  const auto error = load_error("nothing");
  EXPECT_EQ(error.kind(), OrderError::Kind::NotFound);
  auto c = pool->acquire();
  EXPECT_THROW(load_order(c.db(), "nothing"), OrderError);
}

TEST(OrderErrorReplies, EachKindHasItsStatusAndMessage) {
  struct Case {
    OrderError error;
    std::uint16_t status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {OrderError::not_found(), 404, "commande introuvable"},
      {OrderError::invalid_transition(OrderStatus::Sent, OrderStatus::Ready), 400,
       "transition invalide: sent -> ready"},
      {OrderError::invalid("plat indisponible"), 400, "plat indisponible"},
      {OrderError::db(db::DbError::no_rows()), 500,
       "no rows returned by a query that expected to return at least one row"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const auto reply = api::from_order_error(c.error);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.message, c.message);
    EXPECT_FALSE(reply.code);
  }
  const auto transition = OrderError::invalid_transition(OrderStatus::Paid, OrderStatus::Cancelled);
  EXPECT_EQ(transition.from(), "paid");
  EXPECT_EQ(transition.to(), "cancelled");
}

TEST(OrderStatusText, OnlyTheExactNineTextsParse) {
  for (const auto status : kAllStatuses) EXPECT_EQ(parse_status(status_text(status)), status);
  EXPECT_EQ(status_text(OrderStatus::KitchenAccepted), "kitchen_accepted");
  EXPECT_EQ(status_text(OrderStatus::BillRequested), "bill_requested");
  // Near misses in case, spaces, hyphen and spelling: the parser neither trims nor folds case.
  for (const char* text : {"Paid", "PAID", " paid", "paid ", "", "kitchen-accepted", "canceled"}) {
    EXPECT_FALSE(parse_status(text)) << text;
  }
  EXPECT_EQ(unknown_status_message("Paid"), "statut de commande inconnu: Paid");
}

TEST(StoredOptions, AreWrittenCompactlyAndReadBackOnlyWhenWhole) {
  EXPECT_EQ(options_json_text({}), "[]");
  EXPECT_EQ(options_json_text({{"Sauce \"maison\"", 500}, {"Sans sel", 0}, {"Petit", -1.5}}),
            R"([{"name":"Sauce \"maison\"","price_delta":500.0},{"name":"Sans sel","price_delta":0.0},)"
            R"({"name":"Petit","price_delta":-1.5}])");

  // The reader accepts more than the writer produces: space around the list, a whole number as
  // price_delta, and an option given as a [name, price_delta] pair.
  const auto read = read_stored_options(R"( [{"name":"a","price_delta":1},["b",2.5]] )");
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 2u);
  EXPECT_EQ((*read)[0].price_delta, 1.0);
  EXPECT_EQ((*read)[1].name, "b");
  EXPECT_TRUE(read_stored_options("[]").value().empty());
  // One bad entry, or text after the closing bracket, refuses the whole list. That differs from
  // "[]", which reads as a present but empty list.
  for (const char* text : {"", "null", "{}", R"([{"name":"a"}])", R"([{"name":"a","price_delta":1}] x)",
                           R"([{"name":"a","price_delta":"1"}])"}) {
    EXPECT_FALSE(read_stored_options(text)) << text;
  }
}

}  // namespace
}  // namespace zel::orders
