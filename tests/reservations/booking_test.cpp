/*
 * Sends reservation requests over HTTP through the fixture's client and compares status and reply
 * with literal values. Most tests walk a table of cases, one request per case, with SCOPED_TRACE
 * naming the case that failed. After refusals they look at the tables and the recorded events as
 * well, because a correct error reply does not prove that nothing was written. Creation and
 * listing share the fixture's database and its fixed day, 2026-03-14, on which the expected
 * timestamps and the upcoming view depend.
 */
#include <gtest/gtest.h>

#include "reservations/fixture.hpp"

namespace zel::test {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

class ReservationBooking : public Reservations {
 protected:
  // An omitted headers argument reaches post as an empty optional, which differs from an empty
  // list. Tests that omit it expect 200, so post must then supply a caller who is let in.
  HttpResponse create(const json& body, const std::optional<HeaderList>& headers = {}) {
    return post("/api/reservations", body, headers);
  }
  // Leaves out every field that has a default, so replies to it show those defaults. It is built
  // anew on each call, so a test can change its copy freely.
  static json minimal() {
    return {{"client_name", "Awa"}, {"reservation_date", "2026-03-20"}, {"reservation_time", "19:00"}};
  }
};

// None of these requests carries a token, yet no case expects 401: body and query are parsed
// before the caller is looked at. The id in the paths belongs to no booking either, so parsing
// also comes before the lookup.
TEST_F(ReservationBooking, BodiesAndQueriesAreRefusedBeforeTheCaller) {
  struct Case {
    std::string method;
    std::string path;
    std::optional<std::string> body;  // none: sent without a content type
    unsigned status;
    // Only the beginning of the reply is compared, which lets a case stop at the field name and
    // leave the rest of the parser's message open.
    std::string start;
  };
  const std::string r = "/api/reservations/some-id";
  const std::string unreadable = "Failed to deserialize the JSON body into the target type: ";
  const std::string bad_query = "Failed to deserialize query string: ";
  // Status 422 means JSON that was read but does not fit the fields, 400 means text or a query
  // that could not be parsed, and 415 a missing content type. Arrays are matched by position:
  // three elements miss the required fourth, reservation_time, and give 422. One element too many,
  // eleven for the ten creation fields or two for the single cancel field, gives 400 instead.
  const std::vector<Case> cases = {
      {"POST", "/api/reservations", R"({"client_name":"A","reservation_date":"d"})", 422,
       unreadable + "missing field `reservation_time`"},
      {"POST", "/api/reservations", R"({"client_name":"A","reservation_date":"d","reservation_time":"t",
        "guest_count":null})",
       422, unreadable + "guest_count: invalid type: null"},
      {"POST", "/api/reservations", R"({"client_name":"A","reservation_date":"d","reservation_time":"t",
        "guest_count":2.0})",
       422, unreadable + "guest_count"},
      {"POST", "/api/reservations", R"({"client_name":"A","reservation_date":"d","reservation_time":"t",
        "deposit_amount":null})",
       422, unreadable + "deposit_amount: invalid type: null"},
      {"POST", "/api/reservations", R"({"client_name":"A","client_name":"B","reservation_date":"d",
        "reservation_time":"t"})",
       422, unreadable + "duplicate field `client_name`"},
      {"POST", "/api/reservations", R"(["A", null, "d"])", 422, unreadable + "invalid length 3"},
      {"POST", "/api/reservations", R"(["A",null,"d","t",2,null,null,null,null,0,"extra"])", 400,
       "Failed to parse the request body as JSON"},
      {"POST", "/api/reservations", {}, 415, "Expected request with `Content-Type: application/json`"},
      {"GET", "/api/reservations?upcoming=1", {}, 400, bad_query},
      {"GET", "/api/reservations?unassigned=TRUE", {}, 400, bad_query},
      {"GET", "/api/reservations?date=a&date=b", {}, 400, bad_query + "duplicate field `date`"},
      {"PATCH", r, R"({"guest_count":"3"})", 422, unreadable + "guest_count"},
      {"PATCH", r, R"({"deposit_paid":1})", 422, unreadable + "deposit_paid"},
      {"PATCH", r, R"({"notes":null,"notes":"x"})", 422, unreadable + "duplicate field `notes`"},
      {"PATCH", r, R"(["A",null,null,null,null,null,null,null,null])", 422, unreadable + "invalid length 9"},
      {"POST", r + "/report", R"({"reservation_date":"d"})", 422, unreadable + "missing field `reservation_time`"},
      {"POST", r + "/assign-table", R"({"table_id":5})", 422, unreadable + "table_id"},
      {"POST", r + "/assign-table", "{}", 422, unreadable + "missing field `table_id`"},
      {"POST", r + "/cancel", {}, 415, "Expected request with `Content-Type: application/json`"},
      {"POST", r + "/cancel", "{", 400, "Failed to parse the request body as JSON"},
      {"POST", r + "/cancel", R"({"reason":3})", 422, unreadable + "reason"},
      {"POST", r + "/cancel", R"(["a","b"])", 400, "Failed to parse the request body as JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path + " " + c.body.value_or("(no body)"));
    // The optional keeps "no body" apart from an empty object: cancel without a body gets 415,
    // while "{}" on assign-table reaches the field check and gets 422.
    const auto reply = c.body ? client.send_json(c.method, c.path, *c.body) : client.request(c.method, c.path);
    EXPECT_EQ(reply.status, c.status);
    // Searching backwards from position 0 can match only at index 0, so this is a "starts with"
    // check; any other text yields npos and prints the body.
    EXPECT_EQ(reply.body.rfind(c.start, 0), 0u) << reply.body;
  }
}

// Covers the callers who must be turned away. The deposit is paid and not yet refunded, so a
// refund that slipped past the role check would go through and show in deposit_refunded below.
TEST_F(ReservationBooking, EveryRouteIsForAdminGerantAndChefService) {
  const auto id = book({.status = "arrivee", .deposit_paid = 1});
  struct Route {
    std::string method;
    std::string path;
    // Left empty for routes that are sent without a body; the cancel route needs at least an empty
    // object, or it would stop at 415 before the role check.
    std::optional<json> body;
  };
  const std::string r = "/api/reservations/" + id;
  const std::vector<Route> routes = {
      {"GET", "/api/reservations", {}},
      {"POST", "/api/reservations", minimal()},
      {"GET", r, {}},
      {"PATCH", r, json{{"notes", "x"}}},
      {"POST", r + "/report", json{{"reservation_date", "d"}, {"reservation_time", "t"}}},
      {"POST", r + "/assign-table", json{{"table_id", "t"}}},
      {"POST", r + "/confirm", {}},
      {"POST", r + "/arrived", {}},
      {"POST", r + "/no-show", {}},
      {"POST", r + "/complete", {}},
      {"POST", r + "/cancel", json::object()},
      {"POST", r + "/create-order", {}},
      {"POST", r + "/refund-deposit", {}},
  };
  struct Caller {
    std::string name;
    HeaderList headers;
    unsigned status;
    std::string reply;
  };
  // Without a valid token the caller is unknown and gets 401, whether the header is absent, of
  // another scheme or holds a token that does not verify.
  std::vector<Caller> callers = {
      {"no token", {}, 401, R"({"error":"non autorise"})"},
      {"not a bearer", {{"Authorization", "Basic abc"}}, 401, R"({"error":"non autorise"})"},
      {"forged token", {{"Authorization", "Bearer abc.def.ghi"}}, 401, R"({"error":"non autorise"})"},
  };
  // These four are recognised members of staff, so the answer is 403 rather than 401.
  for (const std::string role : {"serveur", "caissier", "chef_cuisine", "livreur"}) {
    callers.push_back({role, staff_member(role).headers, 403, R"({"error":"action non autorisee pour ce role"})"});
  }
  // Drops whatever the arrangement recorded, so the final check sees only events caused by the
  // refused requests.
  events.take();
  // Thirteen routes by seven callers make 91 requests against the same booking, so the checks
  // after the loop cover them all at once.
  for (const auto& route : routes) {
    for (const auto& caller : callers) {
      SCOPED_TRACE(route.method + " " + route.path + " by " + caller.name);
      const auto reply = route.body ? client.send_json(route.method, route.path, *route.body, caller.headers)
                                    : client.request(route.method, route.path, "", caller.headers);
      EXPECT_EQ(reply.status, caller.status);
      EXPECT_EQ(reply.body, caller.reply);
    }
  }
  EXPECT_EQ(count("reservations"), 1);
  // Reads as "arrivee", 1 for notes still NULL, "arranged" for updated_at as the fixture left it,
  // and 0 for not refunded. The parentheses are needed because || binds tighter than IS in SQLite.
  EXPECT_EQ(column_of(id, "status || (notes IS NULL) || updated_at || deposit_refunded"), "arrivee1arranged0");
  EXPECT_EQ(count("reservation_status_history"), 0);
  EXPECT_EQ(count("orders"), 0);
  EXPECT_TRUE(events.take().empty());
}

TEST_F(ReservationBooking, ABookingStartsPendingWithItsDefaults) {
  auto body = minimal();
  // The name starts with a no-break space (U+00A0) and ends in a tab and a newline; all are
  // trimmed, so trimming is not limited to ASCII blanks. The notes on the next line keep their
  // blanks.
  body["client_name"] = "\u00a0 Awa Diop\t\n";
  body["notes"] = "  fenetre  ";
  body["deposit_paid"] = 1;  // not a field of the booking
  const auto r = create(body, chef_service.headers);
  ASSERT_EQ(r.status, 200u) << r.body;
  // Plain json sorts its keys, which would hide the order of the reply; ordered_json keeps them as
  // sent.
  const auto reply = ordered_json::parse(r.body);
  std::vector<std::string> keys;
  for (const auto& [key, _] : reply.items()) keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{
                "id", "client_name", "client_phone", "reservation_date", "reservation_time", "guest_count", "table_id",
                "zone_id", "status", "notes", "estimated_duration_minutes", "deposit_amount", "deposit_paid",
                "deposit_method", "deposit_refunded", "order_id", "created_by_user_id", "created_at", "updated_at"}));
  const auto id = reply["id"].get<std::string>();
  // Comparing the raw text also fixes how values are written: the amount as 0.0 with its fraction,
  // and the two deposit flags as 0 rather than false. Parsed values would not show the first
  // difference, since 0 and 0.0 compare equal.
  EXPECT_EQ(r.body, R"({"id":")" + id +
                        R"(","client_name":"Awa Diop","client_phone":null,"reservation_date":"2026-03-20",)"
                        R"("reservation_time":"19:00","guest_count":2,"table_id":null,"zone_id":null,)"
                        R"("status":"en_attente","notes":"  fenetre  ","estimated_duration_minutes":null,)"
                        R"("deposit_amount":0.0,"deposit_paid":0,"deposit_method":null,"deposit_refunded":0,)"
                        R"("order_id":null,"created_by_user_id":")" +
                        chef_service.id +
                        R"(","created_at":"2026-03-14T10:00:00+00:00","updated_at":"2026-03-14T10:00:00+00:00"})");
  // A creation is logged as a move from no status, so from_status is NULL. COALESCE is needed
  // because joining NULL with || would turn the whole result into NULL.
  EXPECT_EQ(sql_text("SELECT COALESCE(from_status, 'NULL') || '>' || to_status || '>' || changed_by_user_id FROM "
                     "reservation_status_history WHERE reservation_id = ?",
                     id),
            "NULL>en_attente>" + chef_service.id);
  // A real table row is needed here, since an unknown table_id breaks the foreign key.
  const auto table_id = table();
  auto with_table = minimal();
  with_table["table_id"] = table_id;
  const auto second = create(with_table);
  ASSERT_EQ(second.status, 200u) << second.body;
  EXPECT_EQ(second.json()["table_id"], table_id);
  // The events name the booking only, never its table.
  EXPECT_EQ(
      events.take(),
      (std::vector<json>{{{"event", "reservation.created"}, {"table_id", nullptr}, {"data", {{"reservation_id", id}}}},
                         {{"event", "reservation.created"},
                          {"table_id", nullptr},
                          {"data", {{"reservation_id", second.json()["id"]}}}}}));
}

// Dates and times are kept as plain text without a calendar check, and numbers are limited in size
// but may be zero or negative.
TEST_F(ReservationBooking, WhatIsStoredAsSent) {
  // The zone must exist before the ten-element case refers to it, or the insert would fail on the
  // foreign key.
  const auto zone_id = add_zone(server.state(), "Terrasse");
  struct Case {
    std::string name;
    json body;
    json expected;  // the reply's fields to compare
  };
  // The array order is name, phone, date, time, guests, table, zone, notes, duration, deposit.
  // Positions left off the end take their defaults, so four elements give 2 guests and a deposit
  // of 0.0. The last case sits exactly on the limits: 200 characters, 1000 guests, 1440 minutes
  // and 1e9.
  const std::vector<Case> cases = {
      {"array of four",
       json::array({"Moussa", nullptr, "2026-03-21", "12:30"}),
       {{"client_name", "Moussa"}, {"guest_count", 2}, {"deposit_amount", 0.0}, {"notes", nullptr}}},
      {"array of ten",
       json::array({"Moussa", "+221 77", "2026-03-21", "12:30", 6, nullptr, zone_id, "anniv", 90, 15000.5}),
       {{"client_phone", "+221 77"},
        {"guest_count", 6},
        {"zone_id", zone_id},
        {"notes", "anniv"},
        {"estimated_duration_minutes", 90},
        {"deposit_amount", 15000.5}}},
      {"no calendar day, a time in words",
       {{"client_name", "A"}, {"reservation_date", "2026-13-45"}, {"reservation_time", "sept heures"}},
       {{"reservation_date", "2026-13-45"}, {"reservation_time", "sept heures"}}},
      {"zero and negative numbers",
       {{"client_name", "A"},
        {"reservation_date", ""},
        {"reservation_time", ""},
        {"guest_count", 0},
        {"estimated_duration_minutes", -30},
        {"deposit_amount", -500}},
       {{"reservation_date", ""}, {"guest_count", 0}, {"estimated_duration_minutes", -30}, {"deposit_amount", -500.0}}},
      {"largest within the limits",
       {{"client_name", std::string(200, 'n')},
        {"reservation_date", "d"},
        {"reservation_time", "t"},
        {"guest_count", 1000},
        {"estimated_duration_minutes", 1440},
        {"deposit_amount", 1e9}},
       {{"guest_count", 1000}, {"estimated_duration_minutes", 1440}, {"deposit_amount", 1e9}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = create(c.body);
    ASSERT_EQ(r.status, 200u) << r.body;
    const auto reply = r.json();
    // Only the fields a case lists are compared, so each case names just what it is about.
    for (const auto& [key, expected] : c.expected.items()) EXPECT_EQ(reply[key], expected) << key;
    EXPECT_EQ(reply["deposit_paid"], 0);
    EXPECT_EQ(reply["status"], "en_attente");
  }
}

TEST_F(ReservationBooking, RefusedBookingsStoreNothing) {
  // Overwrites single fields of a body that is otherwise accepted, so a refusal can come only from
  // the field the case changes.
  auto with = [](const json& change) {
    auto body = minimal();
    body.update(change);
    return body;
  };
  struct Case {
    std::string name;
    json body;
    unsigned status;
    std::string error;
  };
  // The 400 cases are caught by the field checks, mostly one step past a limit: 201 characters for
  // 200, 1001 guests for 1000. The unknown table and zone pass those checks and fail only in the
  // database, hence 500; 787 is SQLite's extended code for a foreign key violation.
  const std::vector<Case> cases = {
      {"empty name", with({{"client_name", ""}}), 400, "le nom du client est requis"},
      {"blanks only", with({{"client_name", " \t\u2003 "}}), 400, "le nom du client est requis"},
      {"name too long", with({{"client_name", std::string(201, 'n')}}), 400,
       "texte trop long : nom du client (200 caracteres au plus)"},
      {"notes too long", with({{"notes", std::string(2001, 'n')}}), 400,
       "texte trop long : notes (2000 caracteres au plus)"},
      {"a date that is no date", with({{"reservation_date", std::string(33, '9')}}), 400,
       "texte trop long : date (32 caracteres au plus)"},
      {"a crowd", with({{"guest_count", 1001}}), 400, "valeur hors limites : nombre de couverts (entre -1000 et 1000)"},
      {"a negative crowd", with({{"guest_count", -1001}}), 400,
       "valeur hors limites : nombre de couverts (entre -1000 et 1000)"},
      {"a meal of two days", with({{"estimated_duration_minutes", 2881}}), 400,
       "valeur hors limites : duree estimee (entre -1440 et 1440)"},
      {"a deposit past the limit", with({{"deposit_amount", 1e10}}), 400, "montant invalide"},
      {"an unknown table", with({{"table_id", "nowhere"}}), 500,
       "error returned from database: (code: 787) FOREIGN KEY constraint failed"},
      {"an unknown zone", with({{"zone_id", "nowhere"}}), 500,
       "error returned from database: (code: 787) FOREIGN KEY constraint failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = create(c.body);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.json(), json({{"error", c.error}}));
  }
  // An insert that fails on its foreign key must leave neither a booking nor a history row, and
  // must announce nothing.
  EXPECT_EQ(count("reservations"), 0);
  EXPECT_EQ(count("reservation_status_history"), 0);
  EXPECT_TRUE(events.take().empty());
}

class ReservationList : public Reservations {
 protected:
  // Keeps the ids in reply order, since the order of rows is part of what is compared. The status
  // uses EXPECT because gtest's ASSERT macros do not compile in a function that returns a value.
  std::vector<std::string> ids_of(const std::string& query) {
    const auto r = get("/api/reservations" + query, chef_service.headers);
    EXPECT_EQ(r.status, 200u) << r.body;
    std::vector<std::string> ids;
    for (const auto& row : r.json()) ids.push_back(row["id"]);
    return ids;
  }
};

TEST_F(ReservationList, TheFourViewsAndWhichWins) {
  const auto t = table();
  // Today is 2026-03-14 in UTC.
  const auto past = book({.date = "2026-03-13", .time = "20:00"});
  const auto today_early = book({.date = "2026-03-14", .time = "08:00"});
  const auto today_done = book({.status = "terminee", .date = "2026-03-14", .time = "09:00"});
  // The one booking with a table, so it is missing from the unassigned view.
  const auto today_seated = book({.status = "assise", .table_id = t, .date = "2026-03-14", .time = "12:00"});
  const auto later_arrived = book({.status = "arrivee", .date = "2026-03-15", .time = "19:00"});
  const auto later_cancelled = book({.status = "annulee", .date = "2026-03-15", .time = "19:30"});
  const auto later_no_show = book({.status = "no_show", .date = "2026-03-16", .time = "19:00"});
  const auto later_postponed = book({.status = "reportee", .date = "2026-03-16", .time = "12:00"});
  const auto empty_date = book({.date = "", .time = "10:00"});
  struct Case {
    std::string query;
    std::vector<std::string> ids;
  };
  // Without a filter the newest slot comes first; the other views run oldest first, and an empty
  // date sorts before all others. Unassigned wins over date, and date wins over upcoming. Upcoming
  // compares days, not hours, so today's 08:00 stays although the clock reads 10:00. Both upcoming
  // and unassigned drop terminee, annulee and no_show, while the date view keeps every status. An
  // empty "date=" still filters, on the empty text; "%2D" is decoded to a hyphen and unknown
  // parameters are ignored.
  const std::vector<Case> cases = {
      {"",
       {later_no_show, later_postponed, later_cancelled, later_arrived, today_seated, today_done, today_early, past,
        empty_date}},
      {"?upcoming=false&unassigned=false",
       {later_no_show, later_postponed, later_cancelled, later_arrived, today_seated, today_done, today_early, past,
        empty_date}},
      {"?date=2026-03-14", {today_early, today_done, today_seated}},
      {"?date=2026-03-15", {later_arrived, later_cancelled}},
      {"?date=", {empty_date}},
      {"?date=2026-03-01", {}},
      {"?upcoming=true", {today_early, today_seated, later_arrived, later_postponed}},
      {"?unassigned=true", {empty_date, past, today_early, later_arrived, later_postponed}},
      {"?unassigned=true&date=2026-03-14&upcoming=true",
       {empty_date, past, today_early, later_arrived, later_postponed}},
      {"?date=2026-03-15&upcoming=true", {later_arrived, later_cancelled}},
      {"?date=2026%2D03%2D15&other=1", {later_arrived, later_cancelled}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(ids_of(c.query), c.ids);
  }
}

TEST_F(ReservationList, TheLatestViewKeepsTheNewestTwoHundred) {
  // Two days, times that sort as text: the 205 slots from r001 (oldest) to r205 (newest).
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 205) "
      "INSERT INTO reservations (id, client_name, reservation_date, reservation_time, created_at, updated_at) "
      "SELECT 'r' || printf('%03d', i), 'C', CASE WHEN i <= 100 THEN '2026-04-01' ELSE '2026-04-02' END, "
      "printf('%03d', i), 'x', 'x' FROM n");
  const auto ids = ids_of("");
  ASSERT_EQ(ids.size(), 200u);
  EXPECT_EQ(ids.front(), "r205");
  // Index k holds slot 205 - k, so 105 gives r100. It is the first row of the older day, right
  // after r101, which shows that the date is compared before the time.
  EXPECT_EQ(ids[105], "r100");
  // Index 199 gives 205 - 199 = 6: the five oldest slots, r001 to r005, are the ones cut off.
  EXPECT_EQ(ids.back(), "r006");
}

}  // namespace
}  // namespace zel::test
