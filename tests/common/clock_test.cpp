/*
 * Checks how instants are turned into RFC 3339 text and back, how they map to local dates and
 * times in several zones, and which instants the request handlers store. Most tests run a table of
 * cases through one function, with at() turning a row's text into the instant that function takes.
 * The zone tests share the process's TZ variable through a fixture, so the zone must be set before
 * a conversion is made. The last test gives a server a clock fixed at a known instant and advanced
 * by hand, which makes the stamped texts exact.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "common/clock.hpp"
#include "common/local_time.hpp"
#include "db/statement.hpp"
#include "support/staff.hpp"
#include "support/test_clock.hpp"
#include "support/test_server.hpp"

namespace zel {
namespace {

using namespace std::chrono;

// value() throws on a text that does not parse, so a mistyped instant stops the test instead of
// standing for another time.
Instant at(const char* rfc3339) { return parse_rfc3339(rfc3339).value(); }

// Digits past the sixth of a fraction are cut, not rounded: .123456789 comes back as .123456. The
// offset is subtracted to reach UTC, so 05:08:20+01:00 is 04:08:20, and 23:38:20.25-04:30 lands on
// the next day at 04:08:20.250.
TEST(Rfc3339, ReadsTheDateTimesOfYearsOneToNineThousandNineHundredNinetyNine) {
  struct Case {
    const char* text;
    DateTimeSeparator separator;
    std::optional<std::string> instant;  // written back; none for a refusal
  };
  constexpr auto T = DateTimeSeparator::T;
  // This mode takes a T as well as a space, but just one space: two in a row are refused.
  constexpr auto Space = DateTimeSeparator::TOrSpace;
  const Case cases[] = {
      {"2026-12-15T04:08:20Z", T, "2026-12-15T04:08:20+00:00"},
      {"2026-12-15T04:08:20+00:00", T, "2026-12-15T04:08:20+00:00"},
      {"2026-12-15T04:08:20.000000Z", T, "2026-12-15T04:08:20+00:00"},
      {"2026-12-15T04:08:20.123456Z", T, "2026-12-15T04:08:20.123456+00:00"},
      {"2026-12-15T04:08:20.123456+00:00", T, "2026-12-15T04:08:20.123456+00:00"},
      {"2026-12-15T04:08:20.1234567Z", T, "2026-12-15T04:08:20.123456+00:00"},
      {"2026-12-15T04:08:20.123456789+00:00", T, "2026-12-15T04:08:20.123456+00:00"},
      {"2026-12-15t04:08:20.5z", T, "2026-12-15T04:08:20.500+00:00"},
      {"2026-12-15T05:08:20+01:00", T, "2026-12-15T04:08:20+00:00"},
      {"2026-12-14T23:38:20.25-04:30", T, "2026-12-15T04:08:20.250+00:00"},
      {"2024-02-29T00:00:00Z", T, "2024-02-29T00:00:00+00:00"},
      {"0001-01-01T00:00:00Z", T, "0001-01-01T00:00:00+00:00"},
      {"9999-12-31T23:59:59.999999Z", T, "9999-12-31T23:59:59.999999+00:00"},
      {"2026-12-15 04:08:20Z", Space, "2026-12-15T04:08:20+00:00"},
      {"2026-12-15T04:08:20Z", Space, "2026-12-15T04:08:20+00:00"},
      {"2026-12-15 04:08:20Z", T, std::nullopt},
      {"2026-12-15  04:08:20Z", Space, std::nullopt},
      {"0000-01-01T00:00:00Z", T, std::nullopt},
      {"2026-13-01T00:00:00Z", T, std::nullopt},
      {"2026-02-29T00:00:00Z", T, std::nullopt},
      {"2026-12-15T24:00:00Z", T, std::nullopt},
      {"2026-12-15T04:60:00Z", T, std::nullopt},
      {"2026-12-15T04:08:20", T, std::nullopt},
      {"2026-12-15T04:08:20.Z", T, std::nullopt},
      {"2026-12-15T04:08:20+0100", T, std::nullopt},
      {"2026-12-15T04:08:20+24:00", T, std::nullopt},
      {"2026-12-15T04:08:20Z ", T, std::nullopt},
      {"10000-01-01T00:00:00Z", T, std::nullopt},
      {"2026-12-15", T, std::nullopt},
      {"demain", T, std::nullopt},
      {"", T, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = parse_rfc3339(c.text, c.separator);
    // A refusal stays empty, so one comparison covers accepted and refused texts alike.
    EXPECT_EQ(read ? std::make_optional(to_rfc3339(*read)) : std::nullopt, c.instant);
  }
}

// Instants around one second, in the order of time: whole seconds, milliseconds and
// microseconds, each with the fewest digits that show it.
TEST(Rfc3339, WritesTheFewestFractionDigitsAndTheZeroOffsetSoTextsSortAsInstants) {
  // Built from calendar parts counted in UTC, so the expected instants do not depend on the parser
  // being checked.
  constexpr Instant second{sys_days{2026y / December / 15} + 4h + 8min + 20s};
  // The rows must stay in ascending order of time, because the inner loop below expects every
  // later row to have a greater text.
  const std::pair<Instant, const char*> cases[] = {
      {second - 1ms - 1us, "2026-12-15T04:08:19.998999+00:00"},
      {second - 1ms, "2026-12-15T04:08:19.999+00:00"},
      {second - 1us, "2026-12-15T04:08:19.999999+00:00"},
      {second, "2026-12-15T04:08:20+00:00"},
      {second + 1us, "2026-12-15T04:08:20.000001+00:00"},
      {second + 999us, "2026-12-15T04:08:20.000999+00:00"},
      {second + 1ms, "2026-12-15T04:08:20.001+00:00"},
      {second + 1ms + 1us, "2026-12-15T04:08:20.001001+00:00"},
      {second + 100ms, "2026-12-15T04:08:20.100+00:00"},
      {second + 123456us, "2026-12-15T04:08:20.123456+00:00"},
      {second + 500ms, "2026-12-15T04:08:20.500+00:00"},
      {second + 500ms + 10us, "2026-12-15T04:08:20.500010+00:00"},
      {second + 999ms, "2026-12-15T04:08:20.999+00:00"},
      {second + 999999us, "2026-12-15T04:08:20.999999+00:00"},
      {second + 1s, "2026-12-15T04:08:21+00:00"},
      {second + 1s + 1ms, "2026-12-15T04:08:21.001+00:00"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].second);
    EXPECT_EQ(to_rfc3339(cases[i].first), cases[i].second);
    EXPECT_EQ(parse_rfc3339(cases[i].second), cases[i].first);
    // Each text is compared with all later ones, not just its neighbour. Byte order agrees with
    // time because '+' sorts before '.' and before the digits: "20+00:00" comes before
    // "20.000001+00:00", and "20.001+00:00" before "20.001001+00:00". A closing Z would sort after
    // the point and break this.
    for (std::size_t j = i + 1; j < std::size(cases); ++j) {
      EXPECT_LT(to_rfc3339(cases[i].first), to_rfc3339(cases[j].first)) << cases[j].second;
    }
  }
  // Before the epoch the count is negative and has to be rounded down to the second: -1 us is
  // second -1 plus 999999 us, not second 0 with a negative fraction.
  EXPECT_EQ(to_rfc3339(Instant(microseconds(-1))), "1969-12-31T23:59:59.999999+00:00");
  EXPECT_EQ(now_rfc3339(test::FixedClock(at("2026-12-15T04:08:20.5Z"))), "2026-12-15T04:08:20.500+00:00");
}

// Runs with TZ set to the zone, and puts the process's zone back afterwards.
class LocalTimeIn : public ::testing::Test {
 protected:
  void SetUp() override {
    // The text is copied before the zone changes, since a later setenv may invalidate the pointer
    // that getenv returned.
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    zone("Europe/Paris");
  }
  // A variable that was not set is removed rather than set to an empty text, because the C library
  // does not treat the two alike. Without this step, later tests in the same process would run in
  // the last zone used here.
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  // tzset makes the C library read TZ again; changing the variable alone may leave the former zone
  // in use.
  static void zone(const char* name) {
    setenv("TZ", name, 1);
    tzset();
  }

 private:
  // Empty when TZ was not set before the test.
  std::optional<std::string> saved_;
};

TEST_F(LocalTimeIn, AnInstantHasTheZonesDateAndTimeOfDay) {
  struct Case {
    const char* zone;
    const char* instant;
    const char* date;
    const char* time;
  };
  // Seconds are dropped, not rounded: 04:08:20.999Z reads 05:08 in Paris, and 23:59:59Z stays
  // 23:59 in UTC. Kolkata is five and a half hours ahead, so 20:00Z is 01:30 on the next date.
  const Case cases[] = {
      {"Europe/Paris", "2026-12-15T04:08:20.999Z", "2026-12-15", "05:08"},
      {"Europe/Paris", "2026-07-14T22:30:00Z", "2026-07-15", "00:30"},  // summer time, past midnight
      {"Europe/Paris", "2026-03-29T01:00:00Z", "2026-03-29", "03:00"},  // the first instant of summer time
      {"Asia/Kolkata", "2026-12-15T20:00:00Z", "2026-12-16", "01:30"},
      {"UTC", "2026-12-15T23:59:59Z", "2026-12-15", "23:59"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.instant);
    // Replaces the zone chosen by SetUp, and must come before the two conversions of the row.
    zone(c.zone);
    EXPECT_EQ(local_date(at(c.instant)), c.date);
    EXPECT_EQ(local_time_of_day(at(c.instant)), c.time);
  }
}

TEST_F(LocalTimeIn, AWallClockReadingNamesOneInstantNoneInAGapOrTwoInAnOverlap) {
  using InstantKind = LocalInstants::Kind;
  struct Case {
    LocalTime local;
    InstantKind kind;
    // A unique reading fills earlier alone, an overlap fills both, and a gap leaves both empty.
    std::optional<std::string> earlier, later;
  };
  constexpr auto spring = local_days(2026y / March / 29);
  constexpr auto autumn = local_days(2026y / October / 25);
  // Paris clocks jump from 02:00 to 03:00 in spring and go back from 03:00 to 02:00 in autumn.
  // Both ranges include their start and exclude their end: 02:00 is already in the gap or overlap,
  // 03:00 is unique again. In autumn 02:30 is first 00:30Z, in summer time, then 01:30Z.
  const Case cases[] = {
      {local_days(2026y / December / 15) + 5h + 8min + 20s + 123456us, InstantKind::Unique,
       "2026-12-15T04:08:20.123456+00:00", std::nullopt},
      {spring + 1h + 59min + 59s, InstantKind::Unique, "2026-03-29T00:59:59+00:00", std::nullopt},
      {spring + 2h, InstantKind::Gap, std::nullopt, std::nullopt},
      {spring + 2h + 30min, InstantKind::Gap, std::nullopt, std::nullopt},
      {spring + 3h, InstantKind::Unique, "2026-03-29T01:00:00+00:00", std::nullopt},
      {autumn + 1h + 59min, InstantKind::Unique, "2026-10-24T23:59:00+00:00", std::nullopt},
      {autumn + 2h, InstantKind::Overlap, "2026-10-25T00:00:00+00:00", "2026-10-25T01:00:00+00:00"},
      {autumn + 2h + 30min, InstantKind::Overlap, "2026-10-25T00:30:00+00:00", "2026-10-25T01:30:00+00:00"},
      {autumn + 3h, InstantKind::Unique, "2026-10-25T02:00:00+00:00", std::nullopt},
  };
  const auto text = [](const std::optional<Instant>& instant) {
    return instant ? std::make_optional(to_rfc3339(*instant)) : std::nullopt;
  };
  for (const auto& c : cases) {
    // The local reading is relabelled as UTC just to print it; its +00:00 in the trace is not a
    // real offset.
    SCOPED_TRACE(to_rfc3339(Instant(c.local.time_since_epoch())));
    const auto found = from_local(c.local);
    EXPECT_EQ(found.kind, c.kind);
    EXPECT_EQ(text(found.earlier), c.earlier);
    EXPECT_EQ(text(found.later), c.later);
  }
}

// A zone three hours west of UTC (two in summer) whose clocks jump over midnight in March and go
// back over it in November.
TEST_F(LocalTimeIn, TheDayStartsAtLocalMidnightOrNowWhenMidnightIsAmbiguous) {
  struct Case {
    const char* now;
    const char* start;
    const char* end;
  };
  // The end is 24 hours after the start in each row, even when the start is the current instant.
  // In the second row 02:59:59.5Z is still 23:59:59.5 of the 6th, so the day is that of the 6th.
  const Case cases[] = {
      {"2026-03-07T13:00:00Z", "2026-03-07T03:00:00+00:00", "2026-03-08T03:00:00+00:00"},
      {"2026-03-07T02:59:59.5Z", "2026-03-06T03:00:00+00:00", "2026-03-07T03:00:00+00:00"},
      // 00:00 to 01:00 of the 8th never shows on the clocks: the day starts now.
      {"2026-03-08T12:00:00.25Z", "2026-03-08T12:00:00.250+00:00", "2026-03-09T12:00:00.250+00:00"},
      {"2026-03-09T12:00:00Z", "2026-03-09T02:00:00+00:00", "2026-03-10T02:00:00+00:00"},
      // 00:00 to 01:00 of 1 November shows twice.
      {"2026-11-01T13:00:00Z", "2026-11-01T13:00:00+00:00", "2026-11-02T13:00:00+00:00"},
      {"2026-11-02T13:00:00Z", "2026-11-02T03:00:00+00:00", "2026-11-03T03:00:00+00:00"},
  };
  // A POSIX zone rule: standard time is 3 hours west of UTC, and summer time is one hour ahead of
  // it. Summer time runs from the second Sunday of March at 00:00 to the first Sunday of November
  // at 01:00, which fall on 8 March and 1 November in 2026.
  zone("XST3XDT,M3.2.0/0,M11.1.0/1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.now);
    const auto day = local_day_bounds(at(c.now));
    EXPECT_EQ(day.start, c.start);
    EXPECT_EQ(day.end, c.end);
  }
}

// The same zone: the date's own instants, 23 hours on 8 March and 25 on 1 November.
TEST_F(LocalTimeIn, TheLocalDateRunsFromItsFirstInstantToTheNextDatesFirst) {
  struct Case {
    const char* now;
    const char* start;
    const char* end;
  };
  // The bounds depend on the local date alone, not on the time within it: both rows of 7 March
  // share theirs, as do both rows of 1 November.
  const Case cases[] = {
      {"2026-03-07T13:00:00Z", "2026-03-07T03:00:00+00:00", "2026-03-08T03:00:00+00:00"},
      {"2026-03-08T02:59:59.5Z", "2026-03-07T03:00:00+00:00", "2026-03-08T03:00:00+00:00"},
      // Midnight of the 8th never shows: the date starts where 23:59:59 jumps to 01:00.
      {"2026-03-08T12:00:00.25Z", "2026-03-08T03:00:00+00:00", "2026-03-09T02:00:00+00:00"},
      // The first of the two midnights of 1 November.
      {"2026-11-01T13:00:00Z", "2026-11-01T02:00:00+00:00", "2026-11-02T03:00:00+00:00"},
      {"2026-11-02T02:59:59Z", "2026-11-01T02:00:00+00:00", "2026-11-02T03:00:00+00:00"},
  };
  zone("XST3XDT,M3.2.0/0,M11.1.0/1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.now);
    const auto day = local_date_bounds(at(c.now));
    EXPECT_EQ(day.start, c.start);
    EXPECT_EQ(day.end, c.end);
  }
  // A zone whose clocks jump at 02:00 leaves midnight alone.
  zone("Europe/Paris");
  // Both midnights exist but have different offsets: the date starts at 23:00Z, one hour ahead of
  // UTC, and ends at 22:00Z, two hours ahead, so it lasts 23 hours.
  const auto spring = local_date_bounds(at("2026-03-29T12:00:00Z"));
  EXPECT_EQ(spring.start, "2026-03-28T23:00:00+00:00");
  EXPECT_EQ(spring.end, "2026-03-29T22:00:00+00:00");
}

TEST(ServerClock, HandlersStampAndCompareWithTheServersClock) {
  // The test keeps a share of the clock it hands to the server, so that advancing it later changes
  // the time the handlers see.
  const auto clock = std::make_shared<test::FixedClock>(at("2026-12-15T04:08:20.123456+00:00"));
  test::TestServer server(clock);
  auto client = server.client();
  const auto admin = test::add_staff(server.state(), {.name = "Ada", .role = "admin", .pin = "2468"});

  // The recovery code made at start-up carries the clock's instant.
  const auto status = client.get("/api/auth/recovery/status", test::bearer(test::token_for(server.state(), admin)));
  ASSERT_EQ(status.status, 200u) << status.body;
  EXPECT_EQ(status.json()["created_at"], "2026-12-15T04:08:20.123456+00:00");

  // 04:08:20.123456 plus 90 s gives the 04:09:50.123456 expected for the login, so a stamp kept
  // from start-up would not match.
  clock->advance(90s);
  ASSERT_EQ(client.send_json("POST", "/api/auth/pin-login", nlohmann::json{{"user_id", admin}, {"pin", "2468"}}).status,
            200u);
  // The stamp is read from the server's own database, as the login's response is checked for its
  // status alone.
  auto connection = server.state().pool->acquire();
  EXPECT_EQ(db::query_scalar<std::string>(connection.db(),
                                          "SELECT created_at FROM activity_log WHERE action = 'auth.pin_login'"),
            "2026-12-15T04:09:50.123456+00:00");
}

}  // namespace
}  // namespace zel
