/*
 * Checks the reservation status rules twice: first on the transition function alone, over every
 * pair of statuses, then through the HTTP operations, where the stored row, the history and the
 * events must agree with the reply. The remaining tests cover the edges of those operations: an
 * unknown id, a stray body, a history row that cannot be written, and moves sent together. A new
 * status or operation has to be entered in the tables of both parts.
 */
#include <gtest/gtest.h>

#include <set>

#include "api/reservations/status.hpp"
#include "common/api_error.hpp"
#include "reservations/fixture.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

const std::vector<std::string> kStatuses = {"en_attente", "confirmee", "arrivee", "assise",
                                            "terminee",   "annulee",   "no_show", "reportee"};

// Eight statuses give 64 pairs, of which 13 are allowed and 51 must be refused, including each
// status to itself. No allowed pair leads to assise: a party gets there through create-order, not
// through one of these moves.
TEST(ReservationTransition, OnlyTheListedMovesPass) {
  const std::set<std::pair<std::string, std::string>> allowed = {
      {"en_attente", "confirmee"}, {"reportee", "confirmee"}, {"en_attente", "arrivee"},  {"confirmee", "arrivee"},
      {"en_attente", "no_show"},   {"confirmee", "no_show"},  {"en_attente", "reportee"}, {"confirmee", "reportee"},
      {"assise", "terminee"},      {"en_attente", "annulee"}, {"confirmee", "annulee"},   {"arrivee", "annulee"},
      {"reportee", "annulee"},
  };
  for (const auto& from : kStatuses) {
    for (const auto& to : kStatuses) {
      SCOPED_TRACE(from + " -> " + to);
      if (allowed.count({from, to})) {
        EXPECT_NO_THROW(api::check_reservation_transition(from, to));
        continue;
      }
      try {
        api::check_reservation_transition(from, to);
        // This records a failure without throwing an ApiError, so an accepted move cannot pass for
        // a refusal in the catch below.
        ADD_FAILURE() << "accepted";
      } catch (const ApiError& e) {
        EXPECT_EQ(e.status, 400);
        EXPECT_EQ(e.message, "transition invalide : " + from + " -> " + to);
        EXPECT_FALSE(e.code);
      }
    }
  }
  // Texts are compared whole and by case.
  EXPECT_THROW(api::check_reservation_transition("En_attente", "confirmee"), ApiError);
  EXPECT_THROW(api::check_reservation_transition("en_attente", "Confirmee"), ApiError);
}

class ReservationMoves : public Reservations {};

// What each operation does from each stored status: the new status, or refused.
TEST_F(ReservationMoves, EveryOperationFromEveryStatus) {
  struct Operation {
    std::string path;
    // Null means the request is sent with an empty body and no JSON, unlike an empty object, which
    // is sent as JSON.
    json body;
  };
  const std::vector<Operation> operations = {
      {"confirm", nullptr},       {"arrived", nullptr},
      {"no-show", nullptr},       {"complete", nullptr},
      {"cancel", json::object()}, {"report", {{"reservation_date", "2026-04-01"}, {"reservation_time", "20:30"}}},
  };
  const std::string no = "refused";
  struct Row {
    std::string stored;
    std::vector<std::string> outcomes;  // in the order of the operations
  };
  // Each row must have as many outcomes as there are operations, since they are read by the same
  // index without a check.
  const std::vector<Row> rows = {
      {"en_attente", {"confirmee", "arrivee", "no_show", no, "annulee", "reportee"}},
      {"reportee", {"confirmee", no, no, no, "annulee", no}},
      {"confirmee", {no, "arrivee", "no_show", no, "annulee", "reportee"}},
      {"arrivee", {no, no, no, no, "annulee", no}},
      {"assise", {no, no, no, "terminee", no, no}},
      {"terminee", {no, no, no, no, no, no}},
      {"annulee", {no, no, no, no, no, no}},
      {"no_show", {no, no, no, no, no, no}},
  };
  // The status each operation aims at, in the same order as the operations; it is needed to
  // predict the refusal text. Complete is at index 3, so from en_attente it must answer
  // "transition invalide : en_attente -> terminee".
  const std::vector<std::string> targets = {"confirmee", "arrivee", "no_show", "terminee", "annulee", "reportee"};
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < operations.size(); ++i) {
      const auto& op = operations[i];
      const auto& outcome = row.outcomes[i];
      SCOPED_TRACE(row.stored + " " + op.path);
      // A fresh booking for each of the 48 combinations, so no move starts from the result of
      // another.
      const auto id = book({.status = row.stored});
      events.take();
      const auto r = op.body.is_null()
                         ? client.request("POST", "/api/reservations/" + id + "/" + op.path, "", chef_service.headers)
                         : post("/api/reservations/" + id + "/" + op.path, op.body, chef_service.headers);
      if (outcome == no) {
        EXPECT_EQ(r.status, 400u);
        EXPECT_EQ(r.json(), json({{"error", "transition invalide : " + row.stored + " -> " + targets[i]}}));
        EXPECT_EQ(column_of(id, "status"), row.stored);
        // The timestamp still being 'arranged' shows that the refused row was not written at all,
        // not even with its old values.
        EXPECT_EQ(column_of(id, "updated_at"), "arranged");
        // Matters for report, whose body carries 2026-04-01: a refused move must not let the new
        // date through.
        EXPECT_EQ(column_of(id, "reservation_date"), "2026-03-20");
        EXPECT_EQ(history_of(id), 0);
        EXPECT_TRUE(events.take().empty());
        continue;
      }
      ASSERT_EQ(r.status, 200u) << r.body;
      const auto reply = r.json();
      EXPECT_EQ(reply["status"], outcome);
      EXPECT_EQ(reply["updated_at"], "2026-03-14T10:00:00+00:00");
      EXPECT_EQ(column_of(id, "status"), outcome);
      // Only report brings a new date and time; the other moves must keep those of the booking.
      EXPECT_EQ(reply["reservation_date"], outcome == "reportee" ? "2026-04-01" : "2026-03-20");
      EXPECT_EQ(reply["reservation_time"], outcome == "reportee" ? "20:30" : "19:00");
      EXPECT_EQ(sql_text("SELECT from_status || '>' || to_status || '>' || changed_by_user_id || '>' || created_at "
                         "FROM reservation_status_history WHERE reservation_id = ?",
                         id),
                row.stored + ">" + outcome + ">" + chef_service.id + ">2026-03-14T10:00:00+00:00");
      EXPECT_EQ(history_of(id), 1);
      // Exactly one event, named after the new status and not after the path: no-show publishes
      // reservation.no_show. Its table_id is null because the booking was arranged without a
      // table.
      EXPECT_EQ(
          events.take(),
          std::vector<json>(
              {{{"event", "reservation." + outcome}, {"table_id", nullptr}, {"data", {{"reservation_id", id}}}}}));
    }
  }
}

// The body has the fields that report reads, though "d" and "t" are no date or time; the 404 must
// come first all the same.
TEST_F(ReservationMoves, AnUnknownIdIsNotFoundBeforeTheMoveIsJudged) {
  for (const std::string path : {"confirm", "arrived", "no-show", "complete", "cancel", "report"}) {
    SCOPED_TRACE(path);
    const auto r = post("/api/reservations/nowhere/" + path,
                        {{"reason", "x"}, {"reservation_date", "d"}, {"reservation_time", "t"}});
    EXPECT_EQ(r.status, 404u);
    EXPECT_EQ(r.body, R"({"error":"reservation introuvable"})");
  }
}

TEST_F(ReservationMoves, TheMovesWithoutBodyIgnoreAnyBodySent) {
  // Only the first admin header is kept, next to a plain text content type, so neither the type
  // nor the unreadable body may cause a refusal.
  const auto id = book();
  const auto r = client.request("POST", "/api/reservations/" + id + "/confirm", "not json",
                                {admin.headers[0], {"Content-Type", "text/plain"}});
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(r.json()["status"], "confirmee");
}

TEST_F(ReservationMoves, AFailingHistoryRowDoesNotStopTheMove) {
  const auto id = book();
  // The trigger makes every insert into the history fail while updates of the reservation still
  // work. The move must succeed without its history row, so a failure there may neither undo the
  // status nor reach the client. Seating is stricter: a payment that fails undoes everything.
  sql("CREATE TRIGGER refuse_history BEFORE INSERT ON reservation_status_history BEGIN "
      "SELECT RAISE(ABORT, 'history refused'); END");
  const auto r = post("/api/reservations/" + id + "/confirm");
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(column_of(id, "status"), "confirmee");
  EXPECT_EQ(history_of(id), 0);
}

TEST_F(ReservationMoves, OfMovesAtOnceFromOneStatusOneWins) {
  struct Case {
    std::string name;
    std::string stored;
    std::vector<std::string> paths;
  };
  // Exactly one success can be demanded only if no path is allowed after another one has won.
  // Adding cancel to the rival moves would break this, since arrivee may go on to annulee and two
  // requests could then succeed.
  const std::vector<Case> cases = {
      {"the same move", "en_attente", {"confirm", "confirm", "confirm", "confirm", "confirm", "confirm"}},
      // None of these may follow another.
      {"rival moves", "confirmee", {"arrived", "no-show", "report", "arrived", "no-show", "report"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto id = book({.status = c.stored});
    events.take();
    // All paths get the same body, though only report needs the date and time.
    const auto replies = at_once(static_cast<int>(c.paths.size()), [&](HttpClient& own, int i) {
      return own.send_json("POST", "/api/reservations/" + id + "/" + c.paths[static_cast<std::size_t>(i)],
                           json{{"reservation_date", "2026-03-21"}, {"reservation_time", "20:00"}}, admin.headers);
    });
    // Stops the case here on failure, because the status read next names the winner only if there
    // was a single one.
    ASSERT_EQ(count_status(replies, 200), 1);
    // If arrived wins, stored is arrivee, and a losing no-show must answer "transition invalide :
    // arrivee -> no_show". An answer that still named confirmee would mean the loser was judged on
    // a status read too early.
    const auto stored = column_of(id, "status");
    for (const auto& r : replies) {
      if (r.status == 200) continue;
      EXPECT_EQ(r.status, 400u);
      // The loser is told the status it lost to.
      EXPECT_EQ(r.json()["error"].get<std::string>().rfind("transition invalide : " + stored + " -> ", 0), 0u)
          << r.body;
    }
    // One row and one event for six requests: the losers leave no trace.
    EXPECT_EQ(history_of(id), 1);
    EXPECT_EQ(events.take_names(), std::vector<std::string>{"reservation." + stored});
  }
}

}  // namespace
}  // namespace zel::test
