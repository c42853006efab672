/*
 * Takes invoices through issue, cancellation and credit note over HTTP, then compares each reply
 * with the stored row, the period's counter, the activity log and the published events. Invoices
 * and credit notes draw on one running count, so the numbers expected in a test depend on the
 * order of its earlier calls. Refusals are checked for what they leave untouched as much as for
 * their status.
 */
#include <gtest/gtest.h>

#include <set>

#include "invoices/fixture.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

using InvoiceIssue = InvoiceDesk;

TEST_F(InvoiceIssue, IssueNumbersTheDraftFromItsPeriodsCounter) {
  const auto document = draft();
  const auto id = document["id"].get<std::string>();
  // Separates creation from issue by two hours, so that a date carried over from the draft could
  // not pass for the 12:00 expected in issue_date.
  clock->advance(std::chrono::hours(2));
  const auto r = act(id, "issue", {{"ignored", true}});
  ASSERT_EQ(r.status, 200u) << r.body;
  const auto issued_document = r.json();
  EXPECT_EQ(issued_document["invoice_number"], "FAC-2026-000001");
  EXPECT_EQ(issued_document["status"], "emise");
  EXPECT_EQ(issued_document["issue_date"], "2026-03-14T12:00:00+00:00");
  EXPECT_EQ(issued_document["updated_at"], "2026-03-14T12:00:00+00:00");
  EXPECT_EQ(issued_document["created_at"], document["created_at"]);
  EXPECT_EQ(counter("2026"), "1");
  EXPECT_EQ(sql_text("SELECT updated_at FROM app_settings WHERE key = 'invoice_seq_2026'"),
            "2026-03-14T12:00:00+00:00");
  EXPECT_EQ(sql_text("SELECT action || ' ' || module || ' ' || detail FROM activity_log"),
            "invoice.issued invoice FAC-2026-000001");
  // The draft was created within the same span, so a single event shows that creation publishes
  // none.
  const auto events = take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "invoice.issued");
  EXPECT_EQ(events[0].table_id, std::nullopt);
  EXPECT_EQ(events[0].data, (json{{"invoice_id", id}, {"number", "FAC-2026-000001"}}));
}

TEST_F(InvoiceIssue, TheNumberFollowsTheSettingsAndTheStoredCounter) {
  struct Case {
    std::string name;
    std::string settings;  // the stored document; empty for none
    std::string period;
    std::string stored;  // the counter row's value; empty for none
    std::string number;
    std::string counter_after;
  };
  // Each period has its own counter row: in March 2026 the monthly format reads 202603, where a
  // stored 4 gives 5. The prefix is not part of that key, so changing it to ABC carries on from 41
  // to 42 instead of starting again at 1.
  const std::vector<Case> cases = {
      {"after 41", "", "2026", "41", "FAC-2026-000042", "42"},
      {"monthly keeps its own count", R"({"invoicing":{"format":"monthly"}})", "202603", "4", "FAC-202603-000005", "5"},
      {"prefix changed, count goes on", R"({"invoicing":{"prefix":"ABC"}})", "2026", "41", "ABC-2026-000042", "42"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Settings and counters share app_settings, so this one delete keeps a case from inheriting
    // the format or the count left by the case before.
    sql("DELETE FROM app_settings; DELETE FROM invoices");
    if (!c.settings.empty()) store_settings(c.settings);
    if (!c.stored.empty()) store_counter(c.period, c.stored);
    EXPECT_EQ(issued()["invoice_number"], c.number);
    EXPECT_EQ(counter(c.period), c.counter_after);
  }
}

// 12.5 is not a whole number, so the count restarts at 1 and produces FAC-2026-000001, which the
// first invoice already holds. The unique constraint then fails the issue, and the counter has to
// be undone with it: the row must still read 12.5, not 1.
TEST_F(InvoiceIssue, ACounterThatRestartsOnANumberInUseFailsAndChangesNothing) {
  EXPECT_EQ(issued()["invoice_number"], "FAC-2026-000001");
  store_counter("2026", "12.5");
  const auto id = draft()["id"].get<std::string>();
  // Drains the first issue's event, so the check at the end sees only what the failed attempt
  // published.
  take_events();
  const auto r = act(id, "issue");
  EXPECT_EQ(r.status, 500u);
  EXPECT_EQ(r.json()["error"],
            "error returned from database: (code: 2067) UNIQUE constraint failed: invoices.invoice_number");
  EXPECT_EQ(counter("2026"), "12.5");
  EXPECT_EQ(column(id, "status"), "brouillon");
  // The one log line belongs to the first issue; the drafts and the failed attempt add nothing.
  EXPECT_EQ(count("activity_log"), 1);
  EXPECT_TRUE(take_events().empty());
}

TEST_F(InvoiceIssue, OnlyADraftIsIssuedAndARefusalLeavesTheCounter) {
  const auto issued_id = issued()["id"].get<std::string>();
  const auto cancelled_id = draft()["id"].get<std::string>();
  ASSERT_EQ(act(cancelled_id, "cancel", {{"reason", "doublon"}}).status, 200u);
  struct Case {
    std::string name;
    std::string id;
    HeaderList headers;
    unsigned status;
    std::string reply;
  };
  // The caissier aims at a cancelled invoice and still gets 403 rather than 400, so the role is
  // checked before the invoice's state.
  const std::vector<Case> cases = {
      {"issued", issued_id, gerant.headers, 400, R"({"error":"cette facture a deja ete emise ou annulee"})"},
      {"cancelled", cancelled_id, admin.headers, 400, R"({"error":"cette facture a deja ete emise ou annulee"})"},
      {"unknown", "nowhere", gerant.headers, 404, R"({"error":"facture introuvable"})"},
      {"caissier", cancelled_id, caissier.headers, 403, R"({"error":"action non autorisee pour ce role"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = client.request("POST", "/api/invoices/" + c.id + "/issue", "", c.headers);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.reply);
  }
  EXPECT_EQ(counter("2026"), "1");
  // A draft carries a placeholder built from its own id, and keeps it when cancelled, so
  // cancelling a draft leaves no gap in the real numbers.
  EXPECT_EQ(column(cancelled_id, "invoice_number"), "__brouillon_" + cancelled_id);
}

TEST_F(InvoiceIssue, SimultaneousIssuesOfDifferentDraftsTakeConsecutiveNumbers) {
  std::vector<std::string> ids;
  for (int i = 0; i < 6; ++i) ids.push_back(draft()["id"].get<std::string>());
  // Each worker picks its own draft by index, so the six requests compete for the counter and not
  // for an invoice.
  const auto replies = at_once(6, [&](HttpClient& c, int i) {
    return c.request("POST", "/api/invoices/" + ids[static_cast<std::size_t>(i)] + "/issue", "", gerant.headers);
  });
  // The replies may be numbered in any order, so they are compared as a set. A number given twice
  // would leave fewer than six entries and fail the comparison.
  std::set<std::string> numbers;
  for (const auto& r : replies) {
    ASSERT_EQ(r.status, 200u) << r.body;
    numbers.insert(r.json()["invoice_number"].get<std::string>());
  }
  std::set<std::string> expected;
  for (int n = 1; n <= 6; ++n) expected.insert("FAC-2026-00000" + std::to_string(n));
  EXPECT_EQ(numbers, expected);
  EXPECT_EQ(counter("2026"), "6");

  // The same draft issued from several places at once is numbered once.
  const auto once = draft()["id"].get<std::string>();
  const auto same = at_once(
      4, [&](HttpClient& c, int) { return c.request("POST", "/api/invoices/" + once + "/issue", "", gerant.headers); });
  // How the three losers are refused is left open. What matters is one success and a single step
  // of the counter, from 6 to 7.
  int accepted = 0;
  for (const auto& r : same) accepted += r.status == 200 ? 1 : 0;
  EXPECT_EQ(accepted, 1);
  EXPECT_EQ(counter("2026"), "7");
}

TEST_F(InvoiceIssue, CancellationNeedsAReasonFirstAndKeepsTheNumber) {
  struct Refusal {
    std::string name;
    std::string id;
    std::string body;
    HeaderList headers;
    unsigned status;
    std::string reply;
  };
  const auto issued_id = issued()["id"].get<std::string>();
  // The rows pin the order of the checks. A missing or null reason gives 422, even without a
  // token; a blank one gives 400 before the unknown id can give 404. An empty reply means the body
  // is not compared. In the raw string \t stays two characters and becomes a tab only when the
  // JSON is parsed.
  const std::vector<Refusal> refusals = {
      {"no reason key, no token", "nowhere", "{}", {}, 422, ""},
      {"null reason", issued_id, R"({"reason":null})", gerant.headers, 422, ""},
      {"blank reason before lookup", "nowhere", R"({"reason":" \t "})", gerant.headers, 400,
       R"({"error":"une raison est requise pour annuler une facture"})"},
      {"unknown", "nowhere", R"({"reason":"x"})", gerant.headers, 404, R"({"error":"facture introuvable"})"},
      {"caissier", issued_id, R"({"reason":"x"})", caissier.headers, 403,
       R"({"error":"action non autorisee pour ce role"})"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    const auto r = client.send_json("POST", "/api/invoices/" + c.id + "/cancel", c.body, c.headers);
    EXPECT_EQ(r.status, c.status);
    if (!c.reply.empty()) {
      EXPECT_EQ(r.body, c.reply);
    }
  }
  EXPECT_EQ(column(issued_id, "status"), "emise");

  const auto r = act(issued_id, "cancel", {{"reason", "  erreur client\n"}});
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(r.json()["status"], "annulee");
  EXPECT_EQ(r.json()["cancelled_reason"], "erreur client");
  EXPECT_EQ(r.json()["invoice_number"], "FAC-2026-000001");
  // The invoice keeps the trimmed reason, while the log's device column holds it as sent, with its
  // leading spaces and newline.
  EXPECT_EQ(sql_text("SELECT detail || '|' || device || '|' || module FROM activity_log WHERE action = "
                     "'invoice.cancelled'"),
            "FAC-2026-000001|  erreur client\n|invoice");
  const auto again = act(issued_id, "cancel", {{"reason", "encore"}});
  EXPECT_EQ(again.status, 400u);
  EXPECT_EQ(again.body, R"({"error":"cette facture est deja annulee"})");

  const auto draft_id = draft()["id"].get<std::string>();
  ASSERT_EQ(act(draft_id, "cancel", {{"reason", "doublon"}}).status, 200u);
  EXPECT_EQ(column(draft_id, "invoice_number"), "__brouillon_" + draft_id);
  EXPECT_EQ(sql_text("SELECT detail FROM activity_log WHERE action = 'invoice.cancelled' ORDER BY rowid DESC LIMIT 1"),
            "__brouillon_" + draft_id);
  // The cancelled number is never given again.
  EXPECT_EQ(issued()["invoice_number"], "FAC-2026-000002");
  // Only the two issues appear: neither the drafts nor the two accepted cancellations publish an
  // event.
  EXPECT_EQ(event_names(), (std::vector<std::string>{"invoice.issued", "invoice.issued"}));
}

TEST_F(InvoiceIssue, ACreditNoteCopiesAnIssuedDocumentAsADraftOfItsOwn) {
  const auto order_id = order(5000);
  // Gives subtotal, tax and total different values (4500, 500 and 5000), so a copy that mixed up
  // these columns would fail the comparison below.
  sql("UPDATE orders SET subtotal = 4500, tax_amount = 500 WHERE id = ?", order_id);
  const auto credited = issued({{"order_id", order_id},
                                {"customer_name", "Rabe"},
                                {"customer_nif", "123"},
                                {"due_date", "2026-04-01"},
                                {"document_type", "facture_entreprise"}});
  // Moves time on so that the note's issue_date, which must be the current time, cannot match the
  // credited invoice's by chance.
  clock->advance(std::chrono::minutes(5));
  const auto r = act(credited["id"], "credit-note");
  ASSERT_EQ(r.status, 200u) << r.body;
  const auto note = r.json();
  const auto note_id = note["id"].get<std::string>();
  EXPECT_NE(note_id, credited["id"]);
  EXPECT_EQ(note["invoice_number"], "__brouillon_" + note_id);
  EXPECT_EQ(note["document_type"], "avoir");
  EXPECT_EQ(note["status"], "brouillon");
  EXPECT_EQ(note["related_invoice_id"], credited["id"]);
  // The credited invoice was given a due date, and the note must not take it over.
  EXPECT_EQ(note["due_date"], nullptr);
  EXPECT_EQ(note["issue_date"], now_rfc3339(*clock));
  EXPECT_EQ(note["created_by_user_id"], gerant.id);
  for (const auto* key : {"order_id", "customer_name", "customer_phone", "customer_nif", "subtotal", "tax_amount",
                          "discount_amount", "service_charge", "delivery_fee", "total"}) {
    EXPECT_EQ(note[key], credited[key]) << key;
  }
  // The amount is copied with its sign unchanged; the document type is what marks it as a credit.
  EXPECT_EQ(note["total"], 5000.0);
  // An invoice may be credited more than once, and its own status stays emise.
  EXPECT_EQ(act(credited["id"], "credit-note").status, 200u);
  EXPECT_EQ(sql_text("SELECT COUNT(*) FROM invoices WHERE related_invoice_id = ?", credited["id"].get<std::string>()),
            "2");
  EXPECT_EQ(column(credited["id"], "status"), "emise");

  // The note takes the next number of the invoices' own sequence, and once issued it can be
  // credited in turn.
  const auto issued_note = act(note_id, "issue").json();
  EXPECT_EQ(issued_note["invoice_number"], "FAC-2026-000002");
  EXPECT_EQ(act(note_id, "credit-note").status, 200u);

  const auto draft_id = draft()["id"].get<std::string>();
  const auto cancelled_id = draft()["id"].get<std::string>();
  ASSERT_EQ(act(cancelled_id, "cancel", {{"reason", "x"}}).status, 200u);
  for (const auto& id : {draft_id, cancelled_id}) {
    const auto refused = act(id, "credit-note");
    EXPECT_EQ(refused.status, 400u);
    EXPECT_EQ(refused.body, R"({"error":"seule une facture emise peut avoir un avoir"})");
  }
  EXPECT_EQ(act("nowhere", "credit-note").status, 404u);
  // Two issues and one cancellation make three; creating credit notes adds no line under these
  // actions.
  EXPECT_EQ(sql_text("SELECT COUNT(*) FROM activity_log WHERE action LIKE 'invoice.%'"), "3");
}

}  // namespace
}  // namespace zel::test
