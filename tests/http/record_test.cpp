/*
 * Checks the record readers over HTTP: records are declared, bound to test routes and sent JSON
 * bodies and query strings. An accepted request comes back as the record it was read into,
 * rewritten as JSON by echo(); a refused one comes back as plain text with its status.
 * RecordReading runs its own router and server for this, LandedRecords sends bodies to the
 * application's routes through TestServer, and one test calls read_record_text directly. Expected
 * texts hold exact positions, so editing a body in a table can move the column that goes with it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/runtime.hpp"
#include "http/readers.hpp"
#include "http/router.hpp"
#include "http/server.hpp"
#include "support/http_client.hpp"
#include "support/test_server.hpp"

namespace zel {
namespace {

using http::member;
using nlohmann::json;

// Records shaped like an order, its lines and their options.
struct SelectedOptionDto {
  std::string name;
  // The record gives this member no default, so the key is required even though the field starts
  // at 0.
  double price_delta = 0;
  static constexpr auto record = http::record("SelectedOptionDto", member("name", &SelectedOptionDto::name),
                                              member("price_delta", &SelectedOptionDto::price_delta));
};

// The order of the members in the record is also their order in the array form: ["m",2] is
// menu_item_id "m" and quantity 2. The two trailing members have or_default(), which lets such an
// array stop after two elements. Options left out read as an empty list, but an explicit null is
// still refused.
struct NewOrderItemDto {
  std::string menu_item_id;
  std::int64_t quantity = 0;
  std::vector<SelectedOptionDto> options;
  std::optional<std::string> notes;
  static constexpr auto record = http::record("NewOrderItemDto", member("menu_item_id", &NewOrderItemDto::menu_item_id),
                                              member("quantity", &NewOrderItemDto::quantity),
                                              member("options", &NewOrderItemDto::options).or_default(),
                                              member("notes", &NewOrderItemDto::notes).or_default());
};

struct CreateOrderDto {
  // Optional but without or_default(): an object may leave it out, while an array must hold a
  // value or null at this position.
  std::optional<std::string> table_id;
  std::string source;
  std::optional<std::string> notes_client;
  std::vector<NewOrderItemDto> items;
  std::optional<std::string> guest_token;
  // The record's defaults for this member and the next fill an absent key only. Other text is kept
  // as sent, such as sur_la_lune, since the reader checks the type and not a set of values.
  std::string order_type;
  std::string order_channel;
  std::optional<std::string> idempotency_key;
  static constexpr auto record = http::record(
      "CreateOrderDto", member("table_id", &CreateOrderDto::table_id), member("source", &CreateOrderDto::source),
      member("notes_client", &CreateOrderDto::notes_client).or_default(),
      member("items", &CreateOrderDto::items).or_default(),
      member("guest_token", &CreateOrderDto::guest_token).or_default(),
      member("order_type", &CreateOrderDto::order_type).or_default("dine_in"),
      member("order_channel", &CreateOrderDto::order_channel).or_default("sur_place"),
      member("idempotency_key", &CreateOrderDto::idempotency_key).or_default());
};

// Neither member has or_default(), so {} reads as two empty optionals, yet the array [null] is
// refused: the array form needs both elements.
struct UpdateOrderDto {
  std::optional<std::string> notes_client;
  std::optional<std::string> notes_kitchen;
  static constexpr auto record = http::record("UpdateOrderDto", member("notes_client", &UpdateOrderDto::notes_client),
                                              member("notes_kitchen", &UpdateOrderDto::notes_kitchen));
};

struct SplitOrderDto {
  std::vector<std::string> item_ids;
  static constexpr auto record = http::record("SplitOrderDto", member("item_ids", &SplitOrderDto::item_ids));
};

// A partial update that tells an absent member from null, with a free JSON member beside it.
struct MenuPatchDto {
  // Has three states, which echo() writes as "absent", null or the number.
  http::Patch<std::int64_t> quantity_available;
  std::optional<bool> visible;
  // Takes nested JSON as it was sent; left out, it stays null.
  json extra;
  static constexpr auto record =
      http::record("MenuPatchDto", member("quantity_available", &MenuPatchDto::quantity_available),
                   member("visible", &MenuPatchDto::visible), member("extra", &MenuPatchDto::extra).or_default());
};

// Read from query strings: date must be given, and open and above stay empty when absent. An
// absent limit becomes the record's 50, not the 0 of the field's initializer.
struct PageQuery {
  std::string date;
  std::int64_t limit = 0;
  std::optional<bool> open;
  std::optional<double> above;
  static constexpr auto record =
      http::record("PageQuery", member("date", &PageQuery::date), member("limit", &PageQuery::limit).or_default(50),
                   member("open", &PageQuery::open), member("above", &PageQuery::above));
};

// Inherits the fields and hides the base record with one that accepts repeated keys. Its member
// pointers still name PageQuery fields, which a derived object has too, so reading and echo() work
// unchanged.
struct LastWinsPageQuery : PageQuery {
  static constexpr auto record = PageQuery::record.last_query_value_wins();
};

// The record as JSON, absent partial-update members written as "absent".
template <class T>
json echo(const T& value) {
  // The branch has to be picked at compile time, since *value or value.*m.field would not compile
  // for every T. The record, optional, patch and list branches call echo() again on what they
  // hold, so an order goes from record to list to record until the last branch hands strings,
  // numbers, booleans and free JSON to the json constructor.
  if constexpr (http::Described<T>) {
    json out = json::object();
    http::for_each_member(T::record,
                          [&](const auto& m, std::size_t) { out[std::string(m.name)] = echo(value.*m.field); });
    return out;
  } else if constexpr (http::record_detail::is_optional<T>) {
    return value ? echo(*value) : json();
  } else if constexpr (http::record_detail::is_patch<T>) {
    // The inner value can itself be empty: a member sent as null is present, and the nested echo()
    // then writes null.
    return value.present ? echo(value.value) : json("absent");
  } else if constexpr (http::record_detail::is_list<T>) {
    // Started as an array because a default json is null, and an empty list must come out as [].
    json out = json::array();
    for (const auto& element : value) out.push_back(echo(element));
    return out;
  } else {
    return json(value);
  }
}

// Builds a handler that reads the body as T and answers 200 with its echo. It catches nothing: a
// Rejection leaves the handler and reaches the client as the status and text that expect_refused()
// compares.
template <class T>
http::Handler echo_body() {
  return
      [](http::Request& request) { return http::Response::json(200, echo(http::read_json_body<T>(request)).dump()); };
}

template <class T>
http::Handler echo_query() {
  return [](http::Request& request) { return http::Response::json(200, echo(http::read_query<T>(request)).dump()); };
}

// The server's refusals, as the caller reads them.
std::string malformed(std::string_view detail) {
  return "Failed to parse the request body as JSON: " + std::string(detail);
}
// For JSON that parses but does not fit the record. These texts go with status 422, those of
// malformed() with 400.
std::string misfit(std::string_view detail) {
  return "Failed to deserialize the JSON body into the target type: " + std::string(detail);
}
std::string bad_query(std::string_view detail) { return "Failed to deserialize query string: " + std::string(detail); }

struct Accepted {
  const char* path;
  std::string body;
  const char* read;  // the record read, as echo() writes it
};

struct Refused {
  const char* path;
  // Owned text, since several bodies are put together when the table is built; the longest holds
  // 20,000 nested objects.
  std::string body;
  unsigned status;
  std::string text;
};

// Test-only routes that answer the record they read, on a socket of their own.
class RecordReading : public ::testing::Test {
 protected:
  // Routes are added before listen(), so no request can meet a half-filled router. Port 0 lets the
  // system choose a free port, which is known only after listen(); that is why client_ is an
  // optional and is filled last.
  RecordReading() {
    router_.add("POST", "/order", echo_body<CreateOrderDto>());
    router_.add("POST", "/notes", echo_body<UpdateOrderDto>());
    router_.add("POST", "/split", echo_body<SplitOrderDto>());
    router_.add("POST", "/menu", echo_body<MenuPatchDto>());
    router_.add("GET", "/page", echo_query<PageQuery>());
    router_.add("GET", "/page-last", echo_query<LastWinsPageQuery>());
    probe_.listen("127.0.0.1", 0);
    client_.emplace(probe_.port());
  }
  // The server is closed here, while the members it works with still exist; they are destroyed
  // after this body has run.
  ~RecordReading() override { probe_.close(); }

  test::HttpResponse post(const std::string& path, const std::string& body) {
    return client_->send_json("POST", path, body);
  }

  // Compares parsed JSON, so key order and blanks do not matter. It does not tell 2 from 2.0
  // either, because nlohmann::json compares integers and floats by value; the test of line numbers
  // and prices checks that separately. The ASSERT leaves this helper at the first refused body,
  // before its plain text would be parsed as JSON.
  void expect_accepted(const std::vector<Accepted>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.path) + " " + c.body);
      const auto r = post(c.path, c.body);
      ASSERT_EQ(r.status, 200u) << r.body;
      EXPECT_EQ(r.json(), json::parse(c.read));
    }
  }

  void expect_refused(const std::vector<Refused>& cases) {
    for (const auto& c : cases) {
      // Some nested bodies run to tens of thousands of characters, so the trace shows just the
      // start.
      SCOPED_TRACE(std::string(c.path) + " " + c.body.substr(0, 80));
      const auto r = post(c.path, c.body);
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.body, c.text);
      EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
    }
  }

  // Declaration order matters from here on: probe_ is built from runtime_ and its handler calls
  // router_, so both stand before it and are destroyed after it. client_ stands last and goes
  // first.
  http::Router router_;
  Runtime runtime_{1, 2};
  http::Server probe_{runtime_.io_contexts(), runtime_.pools(),
                      [this](http::Request& r) { return router_.dispatch(r); }};
  std::optional<test::HttpClient> client_;
};

TEST_F(RecordReading, ObjectFormTakesDefaultsNoneAndNumbersAsDeclared) {
  // The answer shared by the bodies that set nothing beyond source: optionals null, items empty,
  // and the two texts from or_default().
  const char* defaults = R"({"table_id":null,"source":"serveur","notes_client":null,"items":[],"guest_token":null,)"
                         R"("order_type":"dine_in","order_channel":"sur_place","idempotency_key":null})";
  // A null table_id reads like an absent one. A quantity of 0 passes, as the reader does not judge
  // what a number means. Inside the unknown key x even a repeated a is accepted, because
  // duplicates count only among the names a record reads.
  const std::vector<Accepted> cases = {
      {"/order", R"({"source":"serveur"})", defaults},
      {"/order", R"({"table_id":null,"source":"serveur","notes_client":null})", defaults},
      {"/order", R"({"source":"serveur","order_type":"sur_la_lune","order_channel":""})",
       R"({"table_id":null,"source":"serveur","notes_client":null,"items":[],"guest_token":null,)"
       R"("order_type":"sur_la_lune","order_channel":"","idempotency_key":null})"},
      // Unknown keys are dropped whatever they hold; names compare byte for byte.
      {"/order", R"({"Source":1,"x":{"a":[1,{"b":null}],"a":2},"source":"serveur","y":[[],{}]})", defaults},
      {"/order", R"({"source":"s","items":[{"menu_item_id":"m","quantity":0}]})",
       R"({"table_id":null,"source":"s","notes_client":null,"items":[{"menu_item_id":"m","quantity":0,"options":[],)"
       R"("notes":null}],"guest_token":null,"order_type":"dine_in","order_channel":"sur_place","idempotency_key":null})"},
      {"/split", R"({"item_ids":[]})", R"({"item_ids":[]})"},
      {"/notes", "{}", R"({"notes_client":null,"notes_kitchen":null})"},
      {"/notes", R"({"notes_kitchen":""})", R"({"notes_client":null,"notes_kitchen":""})"},
      {"/menu", "{}", R"({"quantity_available":"absent","visible":null,"extra":null})"},
      {"/menu", R"({"quantity_available":null,"visible":false})",
       R"({"quantity_available":null,"visible":false,"extra":null})"},
      {"/menu", R"({"quantity_available":-3,"extra":{"k":[1,"a",null]}})",
       R"({"quantity_available":-3,"visible":null,"extra":{"k":[1,"a",null]}})"},
      // What follows the record's value is not examined.
      {"/split", R"( {"item_ids":["a"]} ]]} not json)", R"({"item_ids":["a"]})"},
  };
  expect_accepted(cases);
}

TEST_F(RecordReading, LineNumbersAreIntegersAndOptionPricesFloats) {
  // Sends one order line and returns it as read, or null once the status check has failed, so that
  // the plain text of a refusal is not parsed as JSON.
  auto line = [this](const std::string& item) {
    const auto r = post("/order", R"({"source":"s","items":[)" + item + "]}");
    EXPECT_EQ(r.status, 200u) << item << ": " << r.body;
    return r.status == 200 ? r.json()["items"][0] : json();
  };
  // Compared as dumped text, which also proves an integer: a float would print as 0.0 or -3.0. The
  // last two values are the ends of the signed 64-bit range.
  for (const char* quantity : {"0", "-3", "9223372036854775807", "-9223372036854775808"}) {
    EXPECT_EQ(line(std::string(R"({"menu_item_id":"m","quantity":)") + quantity + "}")["quantity"].dump(), quantity);
  }
  // 500 is sent without a fraction but lands in a double, so it is dumped as 500.0 and parsed back
  // as a float. The type is checked apart because 500 and 500.0 compare equal.
  const auto priced = line(R"({"menu_item_id":"m","quantity":1,"options":[{"name":"o","price_delta":500}]})");
  EXPECT_TRUE(priced["options"][0]["price_delta"].is_number_float());
  EXPECT_EQ(priced["options"][0]["price_delta"], 500.0);
  // An exponent is applied while reading: -0.25e1 is -0.25 times 10, or -2.5.
  EXPECT_EQ(line(R"({"menu_item_id":"m","quantity":1,"options":[{"name":"o","price_delta":-0.25e1}]})")["options"][0]
                                                                                                       ["price_delta"],
            -2.5);
  EXPECT_EQ(line(R"({"menu_item_id":"m","quantity":1,"options":[]})")["options"], json::array());
  // The last two hexadecimal escapes form one surrogate pair and must become a single character:
  // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  EXPECT_EQ(line(R"({"menu_item_id":"a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00","quantity":1})")["menu_item_id"],
            "a\"\\/\b\f\n\r\t\u00e9\U0001F600");
}

TEST_F(RecordReading, ArrayFormGivesMembersByPositionWithTheirDefaults) {
  // Positions follow the record: in ["p",1,[["o",1.5]],"x"] the third element is the options list,
  // whose one entry is again an array, name before price_delta. Elements left off the end take
  // their defaults, so [null,"serveur"] is a whole order. For /menu a null in first place counts
  // as present, not as "absent".
  const std::vector<Accepted> cases = {
      {"/order", R"([null,"serveur"])",
       R"({"table_id":null,"source":"serveur","notes_client":null,"items":[],"guest_token":null,)"
       R"("order_type":"dine_in","order_channel":"sur_place","idempotency_key":null})"},
      {"/order", R"(["t1","caisse","n",[["m",2],["p",1,[["o",1.5]],"x"]],"g","takeaway","telephone","k"])",
       R"({"table_id":"t1","source":"caisse","notes_client":"n","items":[)"
       R"({"menu_item_id":"m","quantity":2,"options":[],"notes":null},)"
       R"({"menu_item_id":"p","quantity":1,"options":[{"name":"o","price_delta":1.5}],"notes":"x"}],)"
       R"("guest_token":"g","order_type":"takeaway","order_channel":"telephone","idempotency_key":"k"})"},
      // Either form at every level.
      {"/order", R"({"source":"s","items":[["m",1,[{"name":"o","price_delta":2}]]]})",
       R"({"table_id":null,"source":"s","notes_client":null,"items":[)"
       R"({"menu_item_id":"m","quantity":1,"options":[{"name":"o","price_delta":2.0}],"notes":null}],)"
       R"("guest_token":null,"order_type":"dine_in","order_channel":"sur_place","idempotency_key":null})"},
      {"/notes", "[null, null]", R"({"notes_client":null,"notes_kitchen":null})"},
      {"/split", R"([["a","b"]])", R"({"item_ids":["a","b"]})"},
      {"/menu", "[null,true]", R"({"quantity_available":null,"visible":true,"extra":null})"},
  };
  expect_accepted(cases);
}

TEST_F(RecordReading, MisfitsNameTheirPlaceAndWhereTheReaderStopped) {
  // Prefixes of known length for the columns below: line has 54 characters, so a value put after
  // it starts at column 55, and option has 79.
  const std::string line = R"({"source":"s","items":[{"menu_item_id":"m","quantity":)";
  const std::string option = R"({"source":"s","items":[{"menu_item_id":"m","quantity":1,"options":[{"name":"o",)";
  // The column tells how far the reader had got. A scalar is reported at its last character: 2.5
  // after line fills columns 55 to 57. A list or object in the wrong place is reported before its
  // opening bracket is taken: the brace after items stands at column 23, the text says 22. A
  // missing field is known only at the closing brace, a duplicate at the end of the second key,
  // before its value is read.
  const std::vector<Refused> cases = {
      {"/order", "{}", 422, misfit("missing field `source` at line 1 column 2")},
      {"/order", R"({"source":"serveur","order_type":null})", 422,
       misfit("order_type: invalid type: null, expected a string at line 1 column 37")},
      {"/order", R"({"source":"s","items":null})", 422,
       misfit("items: invalid type: null, expected a sequence at line 1 column 26")},
      {"/order", R"({"source":"s","items":{}})", 422,
       misfit("items: invalid type: map, expected a sequence at line 1 column 22")},
      {"/order", R"({"source":"s","source":"t"})", 422, misfit("duplicate field `source` at line 1 column 22")},
      {"/order", R"({"source":true})", 422,
       misfit("source: invalid type: boolean `true`, expected a string at line 1 column 14")},
      {"/order", R"({"source":["s"]})", 422,
       misfit("source: invalid type: sequence, expected a string at line 1 column 10")},
      {"/order", line + "2.5}]}", 422,
       misfit("items[0].quantity: invalid type: floating point `2.5`, expected i64 at line 1 column 57")},
      {"/order", line + "2.0}]}", 422,
       misfit("items[0].quantity: invalid type: floating point `2.0`, expected i64 at line 1 column 57")},
      {"/order", line + "1e2}]}", 422,
       misfit("items[0].quantity: invalid type: floating point `100.0`, expected i64 at line 1 column 57")},
      {"/order", line + R"("2"}]})", 422,
       misfit("items[0].quantity: invalid type: string \"2\", expected i64 at line 1 column 57")},
      {"/order", line + "9223372036854775808}]}", 422,
       misfit("items[0].quantity: invalid value: integer `9223372036854775808`, expected i64 at line 1 column 73")},
      {"/order", line + "1,\"quantity\":2}]}", 422, misfit("items[0]: duplicate field `quantity` at line 1 column 66")},
      {"/order", line + "1,\"options\":null}]}", 422,
       misfit("items[0].options: invalid type: null, expected a sequence at line 1 column 70")},
      {"/order", option + R"("price_delta":"5"}]}]})", 422,
       misfit("items[0].options[0].price_delta: invalid type: string \"5\", expected f64 at line 1 column 96")},
      {"/order", option + R"("price_delta":1},{"name":"p"}]}]})", 422,
       misfit("items[0].options[1]: missing field `price_delta` at line 1 column 108")},
      {"/order", R"({"source":"s","items":[{"quantity":1}]})", 422,
       misfit("items[0]: missing field `menu_item_id` at line 1 column 37")},
      {"/order", R"({"source":"s","items":[{"menu_item_id":"m","quantity":1},5]})", 422,
       misfit("items[1]: invalid type: integer `5`, expected struct NewOrderItemDto at line 1 column 58")},
      {"/split", R"({"item_ids":["a",7]})", 422,
       misfit("item_ids[1]: invalid type: integer `7`, expected a string at line 1 column 18")},
      {"/split", "{}", 422, misfit("missing field `item_ids` at line 1 column 2")},
      {"/menu", R"({"quantity_available":"x"})", 422,
       misfit("quantity_available: invalid type: string \"x\", expected i64 at line 1 column 25")},
      {"/menu", R"({"visible":1})", 422,
       misfit("visible: invalid type: integer `1`, expected a boolean at line 1 column 12")},
      // Lines count from 1, columns from the line's start.
      {"/order", "{\n  \"source\":\n5}", 422,
       misfit("source: invalid type: integer `5`, expected a string at line 3 column 1")},
      // The top-level value must be one of the record's two forms.
      {"/order", R"("abc")", 422,
       misfit("invalid type: string \"abc\", expected struct CreateOrderDto at line 1 column 5")},
      {"/order", "7", 422, misfit("invalid type: integer `7`, expected struct CreateOrderDto at line 1 column 1")},
      {"/order", "null", 422, misfit("invalid type: null, expected struct CreateOrderDto at line 1 column 4")},
  };
  // Two more rules show in these texts. An i64 refuses a number written as a float, even 2.0, and
  // such a number is quoted as parsed, so 1e2 appears as 100.0. One past the largest i64 is called
  // an invalid value, not an invalid type.
  expect_refused(cases);
}

TEST_F(RecordReading, ArrayFormRefusesShortArraysAndTooManyElements) {
  // The expected length is the record's full member count, 8 for an order, even though two
  // elements would do. A short array is a misfit, 422, noticed at its closing bracket. A surplus
  // element is a parse failure, 400, noticed where it begins: the ninth element of the long case
  // opens at column 37. Places are given as indexes, since this form has no names: [3][0][1] is
  // the quantity of the first item.
  const std::vector<Refused> cases = {
      {"/order", "[null]", 422,
       misfit("invalid length 1, expected struct CreateOrderDto with 8 elements at line 1 column 6")},
      {"/order", "[]", 422,
       misfit("invalid length 0, expected struct CreateOrderDto with 8 elements at line 1 column 2")},
      {"/order", R"([null,"s",null,[["m"]]])", 422,
       misfit("[3][0]: invalid length 1, expected struct NewOrderItemDto with 4 elements at line 1 column 21")},
      {"/order", R"([null,"s",null,[["m",2.5]]])", 422,
       misfit("[3][0][1]: invalid type: floating point `2.5`, expected i64 at line 1 column 24")},
      {"/order", R"([null,5])", 422, misfit("[1]: invalid type: integer `5`, expected a string at line 1 column 7")},
      {"/notes", "[null]", 422,
       misfit("invalid length 1, expected struct UpdateOrderDto with 2 elements at line 1 column 6")},
      {"/split", "[]", 422,
       misfit("invalid length 0, expected struct SplitOrderDto with 1 element at line 1 column 2")},
      {"/order", R"([null,"s",null,[],null,"t","c",null,"extra"])", 400, malformed("expected `]` at line 1 column 37")},
      {"/split", R"([[],[]])", 400, malformed("expected `]` at line 1 column 5")},
  };
  expect_refused(cases);
}

TEST_F(RecordReading, MalformedJsonIsAParseFailure) {
  const std::vector<Refused> cases = {
      {"/split", "", 400, malformed("EOF while parsing a value at line 1 column 0")},
      {"/split", "  \n", 400, malformed("EOF while parsing a value at line 2 column 0")},
      {"/split", R"({"item_ids":)", 400, malformed("EOF while parsing a value at line 1 column 12")},
      {"/split", R"({"item_ids":["a")", 400, malformed("EOF while parsing a list at line 1 column 16")},
      {"/split", R"({"item_ids" [])", 400, malformed("expected `:` at line 1 column 13")},
      {"/split", R"({"item_ids":["a" "b"]})", 400, malformed("expected `,` or `]` at line 1 column 18")},
      {"/split", R"({"item_ids":[],})", 400, malformed("trailing comma at line 1 column 16")},
      {"/split", R"({item_ids:[]})", 400, malformed("key must be a string at line 1 column 2")},
      {"/split", R"({"item_ids":[nul]})", 400, malformed("invalid literal at line 1 column 17")},
      {"/split", R"({"item_ids":[01]})", 400, malformed("invalid number at line 1 column 15")},
      {"/split", R"({"item_ids":["\x"]})", 400, malformed("invalid escape at line 1 column 16")},
      {"/split", R"({"item_ids":["\ud800"]})", 400,
       malformed("lone leading surrogate in hex escape at line 1 column 20")},
      {"/split", "{\"item_ids\":[\"a\tb\"]}", 400,
       malformed("control character (\\u0000-\\u001F) found while parsing a string at line 1 column 16")},
      {"/split", "{\"item_ids\":[\"\xC3\"]}", 400, malformed("invalid unicode code point at line 1 column 16")},
      {"/split", R"({"item_ids":[1e999]})", 400, malformed("number out of range at line 1 column 18")},
      // A value the record does not read is parsed all the same.
      {"/split", R"({"x":[1,}],"item_ids":[]})", 400, malformed("expected value at line 1 column 9")},
  };
  expect_refused(cases);
}

TEST_F(RecordReading, NestingIsBoundedWhereverItHappens) {
  // Gives arrays nested one in another: deep(3) is [[[]]].
  const auto deep = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  // The record's own level and 126 inside it: the most that is read.
  for (const char* path : {"/split", "/menu"}) {
    // The two keys take different ways through the reader: unknown is dropped by the split record,
    // extra is kept as JSON by the menu record, and both must allow the same depth. item_ids is
    // sent because /split requires it; for /menu it is one more unknown key.
    const auto key = std::string(path) == "/split" ? "unknown" : "extra";
    const auto r = post(path, R"({"item_ids":[],")" + std::string(key) + R"(":)" + deep(126) + "}");
    EXPECT_EQ(r.status, 200u) << path << " " << r.body.substr(0, 200);
  }
  // The record's object takes one level, so the 127th bracket inside it is one too many. Its
  // column is the length of the text before the brackets plus 127: 11 + 127 = 138 for unknown and
  // 9 + 127 = 136 for extra. Objects take 5 characters a level, which puts the 127th brace at 9 +
  // 126 * 5 + 1 = 640.
  const std::vector<Refused> cases = {
      {"/split", R"({"unknown":)" + deep(127) + "}", 400, malformed("recursion limit exceeded at line 1 column 138")},
      {"/menu", R"({"extra":)" + deep(127) + "}", 400, malformed("recursion limit exceeded at line 1 column 136")},
      // 20,000 brackets, and as many objects, are refused at the same level without more work.
      {"/split", R"({"unknown":)" + std::string(20'000, '['), 400,
       malformed("recursion limit exceeded at line 1 column 138")},
      {"/menu",
       R"({"extra":)" +
           [] {
             // Left unclosed, since reading stops at the 127th level and does not reach the end.
             std::string text;
             for (int i = 0; i < 20'000; ++i) text += R"({"a":)";
             return text;
           }(),
       400, malformed("recursion limit exceeded at line 1 column 640")},
  };
  expect_refused(cases);
  // The same server has to go on answering after the deep bodies.
  EXPECT_EQ(post("/split", R"({"item_ids":["still here"]})").status, 200u);
}

TEST_F(RecordReading, QueryStringsUseTheSameDeclarations) {
  struct Case {
    const char* target;
    unsigned status;
    // With status 200 this is JSON, compared by value; otherwise it is the exact text of the
    // refusal.
    std::string body;
  };
  // Values are form-decoded first and then read by type: %35 is 5, 1%2E5 is 1.5, and a+b%2Bc%
  // becomes "a b+c%". So limit=%2B7 is read as +7 and gives 7, while limit=+7 is a blank and a 7
  // and is refused. An empty piece between two & signs is passed over.
  const std::vector<Case> cases = {
      {"/page?date=2026-12-15", 200, R"({"date":"2026-12-15","limit":50,"open":null,"above":null})"},
      {"/page?limit=-7&date=a%20b&open=true&above=2.5&other=1", 200,
       R"({"date":"a b","limit":-7,"open":true,"above":2.5})"},
      // Form decoding: a "%" without two hexadecimal digits after it stays as written.
      {"/page?date=%ZZ&limit=%35", 200, R"({"date":"%ZZ","limit":5,"open":null,"above":null})"},
      {"/page?date=50%&&above=1%2E5", 200, R"({"date":"50%","limit":50,"open":null,"above":1.5})"},
      {"/page?date=a+b%2Bc%", 200, R"({"date":"a b+c%","limit":50,"open":null,"above":null})"},
      {"/page?date=d&limit=%ZZ", 400, bad_query("limit: invalid digit found in string")},
      {"/page?limit=5", 400, bad_query("missing field `date`")},
      {"/page?date=d&limit=abc", 400, bad_query("limit: invalid digit found in string")},
      {"/page?date=d&limit=", 400, bad_query("limit: invalid digit found in string")},
      {"/page?date=d&limit=9223372036854775808", 400, bad_query("limit: number too large to fit in target type")},
      // One leading "+" is read ("%2B"; a bare "+" is a space); a lone sign or two signs are not.
      {"/page?date=d&limit=%2B7", 200, R"({"date":"d","limit":7,"open":null,"above":null})"},
      {"/page?date=d&limit=%2B9223372036854775808", 400, bad_query("limit: number too large to fit in target type")},
      {"/page?date=d&limit=%2B", 400, bad_query("limit: invalid digit found in string")},
      {"/page?date=d&limit=%2B-7", 400, bad_query("limit: invalid digit found in string")},
      {"/page?date=d&limit=%2B%2B7", 400, bad_query("limit: invalid digit found in string")},
      {"/page?date=d&limit=+7", 400, bad_query("limit: invalid digit found in string")},
      {"/page?date=d&open=yes", 400, bad_query("open: provided string was not `true` or `false`")},
      {"/page?date=d&above=x", 400, bad_query("above: invalid float literal")},
      {"/page?date=d&limit=1&limit=2", 400, bad_query("duplicate field `limit`")},
      // Chosen per record: the last value of a repeated key wins, and only it is read.
      {"/page-last?date=d&limit=abc&limit=2&date=e", 200, R"({"date":"e","limit":2,"open":null,"above":null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto r = client_->get(c.target);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(r.json(), json::parse(c.body));
    } else {
      EXPECT_EQ(r.body, c.body);
    }
  }
}

// read_record_text reports failure by an empty result. It is stricter than the body reader about
// what follows: text after the value makes it fail, where the tail of a body goes unexamined.
TEST(StoredRecordText, OneArrayOfRecordsWithBlanksAroundOrNothing) {
  using Options = std::vector<SelectedOptionDto>;
  // The list mixes both forms of a record, an object and then an array.
  const auto options = http::read_record_text<Options>(" \t[{\"name\":\"a\",\"price_delta\":1}, [\"b\", 2.5]]\r\n");
  // Ends the test if nothing was read, since the checks below dereference the result.
  ASSERT_TRUE(options);
  ASSERT_EQ(options->size(), 2u);
  EXPECT_EQ((*options)[1].name, "b");
  EXPECT_EQ((*options)[1].price_delta, 2.5);
  // value() has to succeed here, so an empty list is told apart from a text that could not be
  // read.
  EXPECT_TRUE(http::read_record_text<Options>("[]").value().empty());
  // ["a",1] would do as one record in array form, but a list of records is asked for, and its
  // element "a" is neither an object nor an array.
  for (const char* text :
       {"", "null", "{}", R"([{"name":"a"}])", R"([{"name":"a","price_delta":1}] x)", "[] []", "[", R"(["a",1])"}) {
    EXPECT_FALSE(http::read_record_text<Options>(text)) << text;
  }
}

// Landed records over the real server: the refusal comes before the operation looks at anything.
class LandedRecords : public ::testing::Test {
 protected:
  // Must stand before client, whose initializer calls it. GoogleTest builds a new fixture for each
  // test, so the tests below do not share a TestServer object.
  test::TestServer server;
  test::HttpClient client = server.client();
};

TEST_F(LandedRecords, ContentTypeDecidesBeforeTheBodyIsRead) {
  // Fits the login record, so the header alone decides: 401 shows that the body was read and the
  // login then refused, 415 that the request was stopped before that.
  const std::string login = R"({"username":"personne","password":"x"})";
  struct Case {
    // Without a value the header is left out of the request.
    std::optional<std::string> type;
    unsigned status;  // 401: read, then refused by the operation
  };
  // The last case names the right media type but has bytes outside ASCII in its parameter, and
  // that is enough for 415.
  const std::vector<Case> cases = {
      {"application/json", 401},
      {"application/json; charset=utf-8", 401},
      {"application/json;\tcharset=utf-8", 401},
      {"Application/JSON", 401},
      {"application/vnd.zel+json", 401},
      {std::nullopt, 415},
      {"text/plain", 415},
      {"application/jsonp", 415},
      {"text/json", 415},
      {"application/json; charset=\xC3\xA9", 415},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type.value_or("(none)"));
    test::HeaderList headers;
    if (c.type) headers.emplace_back("content-type", *c.type);
    const auto r = client.request("POST", "/api/auth/login", login, headers);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 415) {
      EXPECT_EQ(r.body, "Expected request with `Content-Type: application/json`");
    }
  }
}

TEST_F(LandedRecords, BodiesAreReadByTheRecordRules) {
  struct Case {
    const char* path;
    std::string body;
    unsigned status;
    std::string text;  // the refusal; empty where the operation answered
  };
  // On /api/setup/generate-tables a misfit gives 422 and a body that fits gives 401, so reading
  // comes before the operation's own check. There ["Z",2] is long enough because what follows
  // count has defaults, yet a null prefix is refused. The recursion column is 147 because 20
  // characters stand before the first bracket: 20 + 127.
  const std::vector<Case> cases = {
      {"/api/auth/login", R"({"username":"personne","password":"x"} trailing)", 401, ""},
      {"/api/auth/login", R"(["personne","x"])", 401, ""},
      {"/api/auth/login", R"({"username":"a","x":[)" + std::string(20'000, '[') + "]}", 400,
       malformed("recursion limit exceeded at line 1 column 147")},
      {"/api/auth/login", R"({"username":"a"})", 422, misfit("missing field `password` at line 1 column 16")},
      {"/api/auth/login", R"(["a"])", 422,
       misfit("invalid length 1, expected struct LoginDto with 2 elements at line 1 column 5")},
      {"/api/auth/login", "true", 422,
       misfit("invalid type: boolean `true`, expected struct LoginDto at line 1 column 4")},
      {"/api/auth/pin-login", R"({"user_id":"u","pin":1234})", 422,
       misfit("pin: invalid type: integer `1234`, expected a string at line 1 column 25")},
      {"/api/setup/generate-tables", R"({"zone_name":"Z","count":2,"prefix":null})", 422,
       misfit("prefix: invalid type: null, expected a string at line 1 column 40")},
      {"/api/setup/generate-tables", R"(["Z",2])", 401, ""},
      {"/api/users/u1", R"({"active":"oui"})", 422,
       misfit("active: invalid type: string \"oui\", expected a boolean at line 1 column 15")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.body.substr(0, 60));
    // Made a std::string because c.path is a pointer, and comparing it with a literal would
    // compare addresses instead of text. The user route is called with PATCH, the others with
    // POST.
    const auto r = client.send_json(c.path == std::string("/api/users/u1") ? "PATCH" : "POST", c.path, c.body);
    EXPECT_EQ(r.status, c.status);
    // Where the operation itself answered, the status is checked and the body is left alone.
    if (!c.text.empty()) {
      EXPECT_EQ(r.body, c.text);
    }
  }
  // Asked last, to show that the server still answers after the body with 20,000 brackets.
  EXPECT_EQ(client.get("/api/health").status, 200u);
}

}  // namespace
}  // namespace zel
