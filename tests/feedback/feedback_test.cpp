/*
 * Submits customer feedback without signing in and reads it back as staff. Submissions pass a
 * limit per address and minute, a range check on the rating, a length check on the comment and a
 * rule of one entry per order. The staff list covers a number of days, keeps the 200 newest
 * entries and averages those it returns. Tests of the list write their rows directly, since ten
 * submissions a minute would not be enough for them.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "support/events.hpp"
#include "support/floor_fixture.hpp"
#include "support/raw_connection.hpp"

namespace zel {
namespace {

using nlohmann::json;

class Feedback : public test::FloorTest {
 public:
  test::HttpResponse submit(const json& body) { return client.send_json("POST", "/api/client/feedback", body); }
  // Inserts an entry at a chosen time, past the checks and the limit of the endpoint. The values
  // are pasted into the SQL, so quality and speed are given as text: "5", or "NULL" for none.
  void stored(int rating, const std::string& created_at, const char* quality = "NULL", const char* speed = "NULL") {
    test::run_sql(state(), fmt::format("INSERT INTO feedback_entries (id, rating, quality_rating, speed_rating, "
                                       "created_at) VALUES ('f-{}', {}, {}, {}, '{}')",
                                       ++rows_, rating, quality, speed, created_at));
  }
  json list(const std::string& query = "") {
    const auto reply = client.get("/api/feedback" + query, as("livreur"));
    EXPECT_EQ(reply.status, 200u) << reply.body;
    return reply.json();
  }
  // A paid order made anew for each test, so the one entry it allows is still free at the start.
  std::string order = test::add_order(state(), "", "paid", "2026-06-15T09:00:00Z");

 private:
  // Counts the inserted rows to give each its own id: f-1, f-2 and so on.
  int rows_ = 0;
};

TEST_F(Feedback, RatingsFromOneToFiveAreStoredAsSent) {
  struct Case {
    json body;
    unsigned status;
  };
  // Only the overall rating is held to 1 to 5. A quality of 9 and a speed of -2 are accepted and
  // come back unchanged.
  const Case cases[] = {
      {{{"rating", 0}}, 400},
      {{{"rating", 6}}, 400},
      {{{"rating", 1}, {"quality_rating", 9}, {"speed_rating", -2}, {"comment", ""}}, 200},
      {{{"rating", 5}}, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    const auto reply = submit(c.body);
    ASSERT_EQ(reply.status, c.status) << reply.body;
    if (c.status == 400) {
      EXPECT_EQ(reply.json()["error"], "la note doit etre entre 1 et 5");
      continue;
    }
    const auto entry = reply.json();
    for (const char* key : {"rating", "quality_rating", "speed_rating", "comment"}) {
      // A field that was not sent is expected as null, which is what value() returns here for a
      // missing key.
      EXPECT_EQ(entry[key], c.body.value(key, json()));
    }
    EXPECT_EQ(entry["table_id"], nullptr);
  }
  EXPECT_EQ(test::sql_count(state(), "SELECT COUNT(*) FROM feedback_entries"), 2);
}

TEST_F(Feedback, OneEntryPerOrderEvenWhenSentAtOnce) {
  const auto replies = test::at_once(server.port(), 6, [&](test::HttpClient& own, int i) {
    // The ratings run 1, 2, 3, 4, 5, 1, all valid, so a refusal can come just from the order being
    // taken already.
    return own.send_json("POST", "/api/client/feedback", json{{"order_id", order}, {"rating", 1 + i % 5}});
  });
  int stored_count = 0;
  for (const auto& reply : replies) {
    if (reply.status == 200) {
      ++stored_count;
    } else {
      EXPECT_EQ(reply.status, 400u);
      EXPECT_EQ(reply.json()["error"], "un avis a deja ete envoye pour cette commande");
    }
  }
  // Which of the six wins depends on timing, but exactly one must.
  EXPECT_EQ(stored_count, 1);
  const auto entry = client.get("/api/client/feedback/" + order).json();
  EXPECT_EQ(entry["order_id"], order);
  // An order without feedback is answered with null, not with an error.
  EXPECT_EQ(client.get("/api/client/feedback/other").json(), json());
  EXPECT_EQ(submit({{"rating", 3}}).status, 200u) << "entries without an order are not limited";
  EXPECT_EQ(submit({{"rating", 3}, {"order_id", "nope"}}).status, 500u);
  // One entry for the order and one without an order. The submission for the unknown order "nope"
  // stored nothing.
  EXPECT_EQ(test::sql_count(state(), "SELECT COUNT(*) FROM feedback_entries"), 2);
}

TEST_F(Feedback, ACommentHoldsAtMost1000Characters) {
  std::string accented;
  // In UTF-8 this letter takes two bytes, so the text is 2000 bytes long. It is accepted because
  // the limit counts characters.
  for (int i = 0; i < 1000; ++i) accented += "\u00e9";
  struct Case {
    std::string comment;
    unsigned status;
  };
  const Case cases[] = {{std::string(1000, 'x'), 200}, {accented, 200}, {std::string(1001, 'x'), 400}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment.size());
    const auto reply = submit({{"rating", 4}, {"comment", c.comment}});
    ASSERT_EQ(reply.status, c.status) << reply.body;
    if (c.status == 400) {
      EXPECT_EQ(reply.json()["error"], "texte trop long : comment (1000 caracteres au plus)");
    }
  }
  EXPECT_EQ(test::sql_count(state(), "SELECT COUNT(*) FROM feedback_entries"), 2);
}

TEST_F(Feedback, OneAddressSubmitsAtMostTenEntriesAMinute) {
  for (int i = 0; i < 10; ++i) ASSERT_EQ(submit({{"rating", 5}}).status, 200u);
  // The eleventh submission within the minute names an order, so that the lookup below can show
  // that it was not stored.
  const auto refused = submit({{"rating", 5}, {"order_id", order}});
  EXPECT_EQ(refused.status, 429u);
  EXPECT_EQ(refused.json(), json({{"error", "trop de tentatives, reessayez dans quelques minutes"}}));
  EXPECT_EQ(client.get("/api/client/feedback/" + order).json(), json()) << "the refused entry is not stored";

  const std::string body = R"({"rating":3})";
  // A second loopback address stands for another device. Its submission passes while the first
  // address is still blocked, so the count is kept per address.
  test::RawConnection other_device(server.port(), "127.0.0.2");
  const auto other = test::round_trip(other_device,
                                      "POST /api/client/feedback HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                      "Content-Type: application/json\r\nContent-Length: " +
                                          std::to_string(body.size()) + "\r\n\r\n" + body);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 200u) << other->body;

  // One full minute is enough for the first address to be admitted again, and the refused attempt
  // has not used up its order.
  clock->advance(std::chrono::minutes(1));
  EXPECT_EQ(submit({{"rating", 5}, {"order_id", order}}).status, 200u);
  // Ten from the first address, one from the other device and one after the wait.
  EXPECT_EQ(test::sql_count(state(), "SELECT COUNT(*) FROM feedback_entries"), 12);
}

// As many devices as the limiter holds, each within its minute, still leave room for one more.
TEST_F(Feedback, AFullTableOfAddressesAdmitsANewOne) {
  // Fills the limiter directly, one admission per address. The two last parts keep the addresses
  // distinct: i = 300 gives 10.0.1.44. The clock does not move, so none of them has expired when
  // the new one arrives.
  for (std::size_t i = 0; i < RateLimit::kMaxKeys; ++i) {
    ASSERT_TRUE(state().feedback_submissions->admit(fmt::format("10.0.{}.{}", i / 256, i % 256), clock->now()));
  }
  const auto reply =
      test::HttpClient(server.port(), "127.0.0.2").send_json("POST", "/api/client/feedback", json{{"rating", 4}});
  EXPECT_EQ(reply.status, 200u) << reply.body;
  EXPECT_EQ(test::sql_count(state(), "SELECT COUNT(*) FROM feedback_entries"), 1);
}

TEST_F(Feedback, TheListCoversItsDaysAndAveragesWhatItCarries) {
  stored(4, "2026-06-15T09:00:00Z", "5", "NULL");
  stored(2, "2026-06-14T10:00:00+00:00", "3", "4");
  stored(5, "2026-06-08T10:00:00+00:00");
  stored(1, "2026-05-01T00:00:00Z");
  struct Case {
    const char* query;
    std::size_t count;
  };
  // The clock reads 10:00 on June 15. One day reaches back to 10:00 on the 14th and still includes
  // the entry at that very time, so the count is 2. The default of seven days likewise includes
  // the one of June 8, giving 3. Text that is not a whole number, or is far too large, falls back
  // to the default. A negative number of days is accepted and matches nothing.
  const Case cases[] = {{"", 3},          {"?days=", 3},    {"?days=abc", 3},
                        {"?days=7.5", 3}, {"?days=%2B", 3}, {"?days=%2B7", 3},
                        {"?days=1", 2},   {"?days=-1", 0},  {"?days=99999999999999", 3},
                        {"?days=400", 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(list(c.query)["stats"]["count"], c.count);
  }
  // Quality is (5 + 3) / 2 and rating (4 + 2) / 2. Speed was given once, so its average is 4 and
  // not 2: missing values are left out of the division.
  EXPECT_EQ(list("?days=1")["stats"],
            (json{{"average_quality", 4.0}, {"average_rating", 3.0}, {"average_speed", 4.0}, {"count", 2}}));
  // With no entries the overall average is 0.0 while the two optional ones are null. Comparing the
  // text also checks that 0.0 is not written as 0.
  EXPECT_EQ(list("?days=-1").dump(),
            R"({"entries":[],"stats":{"average_quality":null,"average_rating":0.0,"average_speed":null,"count":0}})");
  EXPECT_EQ(client.get("/api/feedback").status, 401u);
}

TEST_F(Feedback, TheListKeepsThe200NewestAndCountsOnlyThose) {
  // One entry per second, the oldest 50 rated 1 and the other 200 rated 5. The last, i = 249,
  // falls at 08:04:09.
  for (int i = 0; i < 250; ++i) stored(i < 50 ? 1 : 5, fmt::format("2026-06-15T08:{:02}:{:02}Z", i / 60, i % 60));
  const auto body = list();
  EXPECT_EQ(body["entries"].size(), 200u);
  // Averaging all 250 would give 4.2, so 5.0 shows that the rows beyond the cap are left out of
  // the statistics too.
  EXPECT_EQ(body["stats"]["average_rating"], 5.0);
  EXPECT_EQ(body["entries"][0].begin().key(), "comment");
  EXPECT_EQ(body["entries"][0]["created_at"], "2026-06-15T08:04:09Z");
}

// The list is a free document: its keys are sorted inside the entries too.
TEST_F(Feedback, TheListWritesEveryObjectWithSortedKeys) {
  const auto id =
      submit({{"order_id", order}, {"rating", 5}, {"quality_rating", 4}, {"speed_rating", 3}, {"comment", "ok"}})
          .json()["id"]
          .get<std::string>();
  // The raw text is compared because parsing would sort the keys by itself. Ratings stay whole
  // numbers in an entry, while averages carry a decimal.
  EXPECT_EQ(client.get("/api/feedback", as("serveur")).body,
            R"({"entries":[{"comment":"ok","created_at":"2026-06-15T10:00:00+00:00","id":")" + id +
                R"(","order_id":")" + order +
                R"(","quality_rating":4,"rating":5,"speed_rating":3,"table_id":null}],)"
                R"("stats":{"average_quality":4.0,"average_rating":5.0,"average_speed":3.0,"count":1}})");
}

}  // namespace
}  // namespace zel
