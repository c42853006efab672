/*
 * Exercises the expenses endpoints: creation with its activity row, the refusals, the list with
 * its optional bounds, and deletion. Entries are made through the API when the reply matters, and
 * written straight to the table when a test needs chosen times or many rows. The list is newest
 * first, so tests that compare positions need distinct creation times.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ids.hpp"
#include "stock/fixture.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

class Expenses : public StockRoom {
 protected:
  // The body is raw text, which lets a test send JSON that does not fit the expected fields.
  HttpResponse create(const std::string& body, const HeaderList& headers) {
    return send_text("POST", "/api/expenses", body, headers);
  }
  json listed(const std::string& query = "") {
    const auto r = get("/api/expenses" + query, admin.headers);
    EXPECT_EQ(r.status, 200u) << r.body;
    return r.json();
  }
  // An expense entered at a given stored time; its label names it.
  void expense_at(const std::string& label, const std::string& created_at) {
    // Goes around the API because a creation is stamped with the clock's time and could not carry
    // a chosen created_at.
    auto connection = server.state().pool->acquire();
    db::exec(connection.db(),
             "INSERT INTO expenses (id, category, label, amount, created_at) VALUES (?, 'gaz', ?, 1, ?)", new_id(),
             label, created_at);
  }
  std::vector<std::string> labels(const json& expenses) {
    std::vector<std::string> out;
    for (const auto& expense : expenses) out.push_back(expense["label"]);
    return out;
  }
};

TEST_F(Expenses, ACreationIsStoredAsSentAndLoggedWithItsAmount) {
  struct Case {
    std::string name;
    json body;
    json note;
    std::string detail;
  };
  // The log detail is the label, a space and the amount. The amount is written in its shortest
  // plain form: 1500 without decimals, 2e8 as 200000000. With an empty label the space remains,
  // giving " 3". A missing note becomes null while an empty one stays empty. The fields may also
  // come as an array in order, where the note can be left off.
  const std::vector<Case> cases = {
      {"whole amount", {{"category", "gaz"}, {"label", "Gaz"}, {"amount", 1500}}, nullptr, "Gaz 1500"},
      {"decimal, empty note", {{"category", "x"}, {"label", "x"}, {"amount", 12.5}, {"note", ""}}, "", "x 12.5"},
      {"empty label, any category", {{"category", "cadeaux"}, {"label", ""}, {"amount", 3}, {"note", "n"}}, "n", " 3"},
      {"array of three", json::array({"loyer", "Mars", 0.1}), nullptr, "Mars 0.1"},
      {"array of four", json::array({"loyer", "Avril", 2e8, nullptr}), nullptr, "Avril 200000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = create(c.body.dump(), gerant.headers);
    ASSERT_EQ(r.status, 200u) << r.body;
    const auto expense = r.json();
    EXPECT_EQ(expense["note"], c.note);
    EXPECT_EQ(expense["created_by_user_id"], gerant.id);
    EXPECT_EQ(expense["created_at"], to_rfc3339(clock->now()));
    // Newest first puts the expense just created at index 0, exactly as the creation returned it.
    EXPECT_EQ(listed()[0], expense);
    EXPECT_EQ(sql_text("SELECT user_id || '|' || action || '|' || module || '|' || detail FROM activity_log "
                       "ORDER BY rowid DESC LIMIT 1"),
              gerant.id + "|expense.created|comptabilite|" + c.detail);
    // Moves the clock on, so the next expense has a later created_at and takes the first place in
    // the list.
    tick();
  }
  std::vector<std::string> keys;
  // The default json type sorts its keys. ordered_json keeps them as they were sent, which is what
  // is being checked.
  const auto ordered = nlohmann::ordered_json::parse(get("/api/expenses", admin.headers).body)[0];
  for (const auto& entry : ordered.items()) {
    keys.push_back(entry.key());
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "category", "label", "amount", "note", "created_by_user_id",
                                            "created_at"}));
  EXPECT_TRUE(take_events().empty());
}

TEST_F(Expenses, RefusalsWriteNothing) {
  const std::string deserialize = "Failed to deserialize the JSON body into the target type: ";
  struct Case {
    std::string name;
    std::string body;
    HeaderList headers;
    unsigned status;
    std::string reply_start;
  };
  // The rows follow the order of the checks. A body that does not fit gives 422 even without a
  // token. Then come the token, 401, and the role, 403: both of those rows send amount 0, so the
  // caller is judged before the values. The values come last, with 400.
  const std::vector<Case> cases = {
      {"amount as text, no token", R"({"category":"a","label":"b","amount":"5"})", {}, 422, deserialize + "amount"},
      {"no label", R"({"category":"a","amount":5})", {}, 422, deserialize},
      {"null category", R"({"category":null,"label":"b","amount":5})", {}, 422, deserialize},
      {"array of two", R"(["a","b"])", {}, 422, deserialize},
      {"no token", R"({"category":"a","label":"b","amount":0})", {}, 401, kUnauthorized},
      {"serveur", R"({"category":"a","label":"b","amount":0})", staff_member("serveur").headers, 403, kForbidden},
      {"zero", R"({"category":"a","label":"b","amount":0})", gerant.headers, 400,
       R"({"error":"le montant doit etre positif"})"},
      {"negative", R"({"category":"a","label":"b","amount":-5})", admin.headers, 400,
       R"({"error":"le montant doit etre positif"})"},
      {"past the bound", R"({"category":"a","label":"b","amount":1e10})", gerant.headers, 400,
       R"({"error":"montant invalide"})"},
      {"label too long", json{{"category", "a"}, {"label", std::string(201, 'x')}, {"amount", 1}}.dump(),
       gerant.headers, 400, R"x({"error":"texte trop long : label (200 caracteres au plus)"})x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = create(c.body, c.headers);
    EXPECT_EQ(r.status, c.status);
    // Comparing just the beginning is enough, because the text after the deserialize prefix
    // depends on the field at fault.
    EXPECT_EQ(r.body.substr(0, c.reply_start.size()), c.reply_start) << r.body;
  }
  EXPECT_EQ(count("expenses"), 0);
  EXPECT_EQ(count("activity_log"), 0);
  EXPECT_EQ(get("/api/expenses", {}).status, 401u);
}

TEST_F(Expenses, BoundsAreComparedAsText) {
  expense_at("veille", "2025-03-13T22:00:00+00:00");
  expense_at("minuit", "2025-03-14T00:00:00+00:00");
  expense_at("midi", "2025-03-14T12:00:00+00:00");
  expense_at("derniere seconde", "2025-03-14T23:59:59.500+00:00");
  expense_at("lendemain", "2025-03-15T08:00:00+00:00");
  const std::vector<std::string> all = {"lendemain", "derniere seconde", "midi", "minuit", "veille"};
  struct Case {
    std::string query;
    std::vector<std::string> labels;
  };
  // A bound alone is ignored; both are needed to filter. A text that continues another sorts after
  // it, so "2025-03-14T23:59:59.500+00:00" lies past the bound "2025-03-14T23:59:59" but before
  // "2025-03-14T23:59:59.9". In the same way to=2025-03-15 leaves out all of the 15th. Of two
  // "from" values the last counts: "x" would have excluded everything. Reversed bounds give an
  // empty list, not an error.
  const std::vector<Case> cases = {
      {"", all},
      {"?from=2025-03-14", all},
      {"?to=2025-03-14", all},
      {"?from=2025-03-14T00:00:00&to=2025-03-14T23:59:59", {"midi", "minuit"}},
      {"?from=2025-03-14T00%3A00%3A00&to=2025-03-14T23:59:59.9", {"derniere seconde", "midi", "minuit"}},
      {"?from=2025-03-14&to=2025-03-15", {"derniere seconde", "midi", "minuit"}},
      {"?from=2025-03-15&to=2025-03-14", {}},
      {"?from=&to=", {}},
      {"?from=x&from=2025-03-14&to=2025-03-15&other=1", {"derniere seconde", "midi", "minuit"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(labels(listed(c.query)), c.labels);
  }
}

TEST_F(Expenses, TheListWithoutBothBoundsHoldsThe300Newest) {
  // A recursive query makes e1 to e301, where e1 is one minute after the start of 2025 and each
  // following one a minute later. The times all differ, so the order of the list is certain.
  sql("INSERT INTO expenses (id, category, label, amount, created_at) "
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 301) "
      "SELECT 'e' || i, 'gaz', 'e' || i, 1, strftime('%Y-%m-%dT%H:%M:%S+00:00', '2025-01-01', '+' || i || ' "
      "minutes') "
      "FROM n");
  const auto newest = listed();
  ASSERT_EQ(newest.size(), 300u);
  // Of 301 rows the cap drops the oldest, e1, so the list runs from e301 down to e2.
  EXPECT_EQ(newest.front()["label"], "e301");
  EXPECT_EQ(newest.back()["label"], "e2");
  // Both bounds lift the cap.
  EXPECT_EQ(listed("?from=2025&to=2026").size(), 301u);
}

TEST_F(Expenses, ADeletionRemovesTheRowAndLeavesNoTrace) {
  const auto kept = create(R"({"category":"a","label":"garde","amount":1})", gerant.headers).json();
  const auto gone = create(R"({"category":"a","label":"supprime","amount":2})", gerant.headers).json();
  // The first id is deleted, the second time it is already gone, and "nowhere" never existed. All
  // three get the same reply.
  for (const auto& id : {gone["id"].get<std::string>(), gone["id"].get<std::string>(), std::string("nowhere")}) {
    SCOPED_TRACE(id);
    const auto r = client.request("DELETE", "/api/expenses/" + id, "", gerant.headers);
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, R"({"ok":true})");
  }
  // json::array is spelled out because braces around a single json value may be taken as a copy of
  // it instead of a list.
  EXPECT_EQ(listed(), json::array({kept}));
  // The two rows come from the two creations; the deletions added none.
  EXPECT_EQ(count("activity_log"), 2);
  // Without a token the deletion is refused, and the count below shows that the row is still
  // there.
  EXPECT_EQ(client.request("DELETE", "/api/expenses/" + kept["id"].get<std::string>(), "", {}).status, 401u);
  EXPECT_EQ(count("expenses"), 1);
  EXPECT_TRUE(take_events().empty());
}

TEST_F(Expenses, AnExpenseOutlivesTheAccountThatEnteredIt) {
  const auto leaving = staff_member("gerant");
  const auto r = create(R"({"category":"a","label":"reste","amount":4})", leaving.headers);
  ASSERT_EQ(r.status, 200u) << r.body;
  // Deleting the user must neither fail because of the expense nor take the expense with it.
  sql("DELETE FROM users WHERE id = ?", leaving.id);
  auto expected = r.json();
  // The row should match the creation's reply except for its author, which becomes null.
  expected["created_by_user_id"] = nullptr;
  EXPECT_EQ(listed(), json::array({expected}));
}

}  // namespace
}  // namespace zel::test
