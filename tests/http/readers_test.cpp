/*
 * Exercises the two readers that turn a request into a described record: read_json_body for JSON
 * bodies and read_query for query strings. Small structs bind JSON names to fields through their
 * static record, and the readers are called directly on hand-built Request objects, with no server
 * between. A refusal arrives as a thrown Rejection with a status and a text; refusal() catches it
 * for the body tests, while the query test catches it in place.
 */
#include <gtest/gtest.h>

#include "http/readers.hpp"

namespace zel::http {
namespace {

// A required text field, like the reason of a cancellation.
struct RequiredReasonDto {
  std::string reason;
  static constexpr auto record = http::record("RequiredReasonDto", member("reason", &RequiredReasonDto::reason));
};

// An optional one.
struct OptionalReasonDto {
  // An absent key and a null both leave this empty, so the two cannot be told apart after reading.
  std::optional<std::string> reason;
  static constexpr auto record = http::record("OptionalReasonDto", member("reason", &OptionalReasonDto::reason));
};

struct LineDto {
  std::string menu_item_id;
  // Declared as an integer, so 1.5 is refused with 422 instead of being cut to 1.
  std::int64_t quantity = 0;
  static constexpr auto record =
      http::record("LineDto", member("menu_item_id", &LineDto::menu_item_id), member("quantity", &LineDto::quantity));
};

struct OrderDto {
  std::vector<LineDto> items;
  std::optional<double> discount;
  static constexpr auto record =
      http::record("OrderDto", member("items", &OrderDto::items), member("discount", &OrderDto::discount));
};

Request json_request(std::string body, std::string content_type = "application/json") {
  Request r;
  r.method = "POST";
  r.path = "/x";
  // An empty type adds no header at all, which is how the tests reach the case of a request
  // without Content-Type.
  if (!content_type.empty()) r.headers.add("Content-Type", content_type);
  r.body = std::move(body);
  return r;
}

// Runs the reader for its exception and hands back a copy of the Rejection. If nothing is thrown,
// the test is marked as failed and a Rejection with status 0 is returned; no case expects that
// status, so the caller can go on comparing.
template <class Dto>
Rejection refusal(const Request& request) {
  try {
    read_json_body<Dto>(request);
  } catch (const Rejection& r) {
    return r;
  }
  ADD_FAILURE() << "the body was accepted";
  return Rejection(0, "");
}

TEST(JsonBody, ContentTypeMustNameJson) {
  for (const char* type :
       {"application/json", "application/json; charset=utf-8", "Application/JSON", "application/merge-patch+json"}) {
    EXPECT_EQ(read_json_body<RequiredReasonDto>(json_request(R"({"reason":"x"})", type)).reason, "x") << type;
  }
  // The body is the one accepted above, so the header alone decides. application/jsonp shows that
  // beginning with application/json is not enough.
  for (const char* type : {"", "text/plain", "application/jsonp", "text/json"}) {
    const auto r = refusal<RequiredReasonDto>(json_request(R"({"reason":"x"})", type));
    EXPECT_EQ(r.status, 415u) << type;
    EXPECT_EQ(r.text, "Expected request with `Content-Type: application/json`");
  }
}

TEST(JsonBody, RefusalsOfTheReaderHaveTheirStatusAndBeginning) {
  struct Case {
    const char* body;
    unsigned status;
    const char* begins;
  };
  // Text that is not complete JSON gives 400; sound JSON that does not fit the record gives 422.
  // Names are compared with case, so Reason counts as an unknown key and reason is missing.
  const Case cases[] = {
      {"", 400, "Failed to parse the request body as JSON: "},
      {"{\"reason\":", 400, "Failed to parse the request body as JSON: "},
      {"{}", 422, "Failed to deserialize the JSON body into the target type: missing field `reason`"},
      {R"({"Reason":"x"})", 422, "Failed to deserialize the JSON body into the target type: missing field `reason`"},
      {R"({"reason":null})", 422,
       "Failed to deserialize the JSON body into the target type: reason: invalid type: null"},
      {R"({"reason":5})", 422,
       "Failed to deserialize the JSON body into the target type: reason: invalid type: integer"},
      {R"({"reason":"a","reason":"b"})", 422,
       "Failed to deserialize the JSON body into the target type: duplicate field `reason`"},
      {R"("reason")", 422, "Failed to deserialize the JSON body into the target type: invalid type: string"},
  };
  for (const auto& c : cases) {
    const auto r = refusal<RequiredReasonDto>(json_request(c.body));
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_TRUE(r.text.starts_with(c.begins)) << c.body << " gave " << r.text;
  }
}

TEST(JsonBody, OptionalFieldsAndUnknownKeys) {
  EXPECT_EQ(read_json_body<RequiredReasonDto>(json_request(R"({"reason":"r","other":[1,{"x":null}]})")).reason, "r");
  EXPECT_FALSE(read_json_body<OptionalReasonDto>(json_request("{}")).reason);
  EXPECT_FALSE(read_json_body<OptionalReasonDto>(json_request(R"({"reason":null})")).reason);
  // A key repeated in a part the record does not read is no fault of the record.
  EXPECT_EQ(read_json_body<RequiredReasonDto>(json_request(R"({"reason":"r","x":{"a":1,"a":2}})")).reason, "r");
}

TEST(JsonBody, NestedRecordsAreCheckedToo) {
  const auto order = read_json_body<OrderDto>(json_request(
      R"({"items":[{"menu_item_id":"m1","quantity":2},{"menu_item_id":"m2","quantity":1}],"discount":1})"));
  ASSERT_EQ(order.items.size(), 2u);
  EXPECT_EQ(order.items[1].menu_item_id, "m2");
  // Sent as the integer 1: a whole number fits a floating-point field, but not the reverse.
  EXPECT_EQ(order.discount, 1.0);

  const struct {
    const char* body;
    const char* message;
  } cases[] = {
      {R"({"items":[{"menu_item_id":"m1"}]})", "missing field `quantity`"},
      {R"({"items":[{"menu_item_id":"m1","quantity":1.5}]})", "quantity: invalid type: floating point `1.5`"},
      {R"({"items":[{"menu_item_id":"m","quantity":1},{"menu_item_id":"m","quantity":1,"quantity":2}]})",
       "duplicate field `quantity`"},
      {R"({"items":{}})", "items: invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) {
    const auto r = refusal<OrderDto>(json_request(c.body));
    EXPECT_EQ(r.status, 422u);
    // Searched for anywhere in the text because a path comes first: in the second case the place
    // reads items[0].quantity.
    EXPECT_NE(r.text.find(c.message), std::string::npos) << r.text;
  }
}

struct PageQuery {
  std::optional<std::string> date;
  std::optional<std::int64_t> limit;
  static constexpr auto record =
      http::record("PageQuery", member("date", &PageQuery::date), member("limit", &PageQuery::limit));
};

TEST(QueryString, ReadsDecodedValuesAndRefusesBadOnes) {
  Request request;
  request.query = "date=2026-12-15&limit=20&note=a%20b";
  const auto q = read_query<PageQuery>(request);
  EXPECT_EQ(q.date, "2026-12-15");
  EXPECT_EQ(q.limit, 20);
  EXPECT_FALSE(read_query<PageQuery>(Request{}).limit);

  // Letters, no digits, and a repeated key: each gives 400 here, where a misfit in a JSON body
  // gives 422.
  for (const char* bad : {"limit=abc", "limit=", "limit=1&limit=2"}) {
    request.query = bad;
    try {
      read_query<PageQuery>(request);
      ADD_FAILURE() << bad;
    } catch (const Rejection& r) {
      EXPECT_EQ(r.status, 400u);
      EXPECT_TRUE(r.text.starts_with("Failed to deserialize query string: ")) << r.text;
    }
  }
}

}  // namespace
}  // namespace zel::http
