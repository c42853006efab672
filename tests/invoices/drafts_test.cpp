/*
 * Checks how invoice drafts are created, by hand or from an order, and how they are changed while
 * still drafts. Requests go through the server, then the replies and the stored rows are compared.
 * Creation copies amounts from the order when one is given; a later change applies the fields it
 * receives and is refused once the document is issued or cancelled. Tests move the shared clock
 * between creation and change, so that the update time shows whether a row was written.
 */
#include <gtest/gtest.h>

#include "invoices/fixture.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

using InvoiceDrafts = InvoiceDesk;

TEST_F(InvoiceDrafts, ADraftByHandHasNoOrderAndNoAmounts) {
  // Text is stored as sent: the empty phone stays empty and the company keeps its surrounding
  // blanks. A null field ends up the same as one left out.
  const auto r = create({{"customer_name", "Rabe"},
                         {"customer_phone", ""},
                         {"customer_company", " Societe "},
                         {"document_type", "facture_entreprise"},
                         {"due_date", "2026-04-01"},
                         {"customer_nif", nullptr}},
                        gerant.headers);
  ASSERT_EQ(r.status, 200u) << r.body;
  const auto document = r.json();
  const auto id = document["id"].get<std::string>();
  // The provisional number is built from the document's own id, so two drafts cannot share one.
  EXPECT_EQ(r.body, R"({"id":")" + id + R"(","invoice_number":"__brouillon_)" + id +
                        R"(","order_id":null,"customer_name":"Rabe","customer_phone":"","customer_email":null,)"
                        R"("customer_address":null,"customer_nif":null,"customer_stat":null,)"
                        R"("customer_company":" Societe ","issue_date":"2026-03-14T10:00:00+00:00",)"
                        R"("due_date":"2026-04-01","subtotal":0.0,"tax_amount":0.0,"discount_amount":0.0,)"
                        R"("service_charge":0.0,"delivery_fee":0.0,"total":0.0,"document_type":"facture_entreprise",)"
                        R"("status":"brouillon","related_invoice_id":null,"cancelled_reason":null,)"
                        R"("created_by_user_id":")" +
                        gerant.id +
                        R"(","created_at":"2026-03-14T10:00:00+00:00",)"
                        R"("updated_at":"2026-03-14T10:00:00+00:00"})");
  // Creating a draft is neither logged nor announced.
  EXPECT_EQ(count("activity_log"), 0);
  EXPECT_TRUE(take_events().empty());
}

TEST_F(InvoiceDrafts, ADraftFromAnOrderCopiesItsAmountsAndTheDeliveryFeeBesideTheTotal) {
  const auto delivered = order(13200.5);
  // The parts deliberately disagree with the total: 12000 + 100 - 500 + 1200.5 is 12800.5, not
  // 13200.5. A draft that recomputed its total instead of copying it would fail.
  sql("UPDATE orders SET subtotal = 12000, tax_amount = 100, discount_total = 500, service_charge = 1200.5 WHERE id "
      "= ?",
      delivered);
  // The fee is copied even though the delivery itself is cancelled, and it stays beside the total:
  // 13200.5 does not become 15200.5.
  sql("INSERT INTO delivery_orders (id, order_id, delivery_fee, delivery_status, created_at, updated_at) VALUES "
      "('d1', ?, 2000, 'annulee', 't0', 't0')",
      delivered);
  // A cancelled order can still be drafted from, and without a delivery ticket the fee is 0.
  const auto plain = order(800, "cancelled");
  struct Case {
    std::string name;
    std::string order_id;
    json amounts;
  };
  const std::vector<Case> cases = {
      {"with a delivery ticket",
       delivered,
       {{"subtotal", 12000.0},
        {"tax_amount", 100.0},
        {"discount_amount", 500.0},
        {"service_charge", 1200.5},
        {"delivery_fee", 2000.0},
        {"total", 13200.5}}},
      {"a cancelled order without ticket",
       plain,
       {{"subtotal", 800.0},
        {"tax_amount", 0.0},
        {"discount_amount", 0.0},
        {"service_charge", 0.0},
        {"delivery_fee", 0.0},
        {"total", 800.0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto first = draft({{"order_id", c.order_id}});
    // An order may have several drafts, each with its own provisional number and the same amounts.
    const auto second = draft({{"order_id", c.order_id}});
    EXPECT_NE(first["invoice_number"], second["invoice_number"]);
    for (const auto& document : {first, second}) {
      EXPECT_EQ(document["order_id"], c.order_id);
      EXPECT_EQ(document["document_type"], "facture");
      for (const auto& [key, value] : c.amounts.items()) EXPECT_EQ(document[key], value) << key;
    }
  }
}

TEST_F(InvoiceDrafts, RefusedCreationsStoreNothing) {
  struct Case {
    std::string name;
    std::string body;
    HeaderList headers;
    unsigned status;
    std::string error;
  };
  // The cases also show the order of the checks: a malformed body gives 422 even without a token,
  // then come the token (401) and the role (403). An unknown type is stopped by the database
  // constraint, hence the 500 with its message.
  const std::vector<Case> cases = {
      {"null type without a token", R"({"document_type":null})", {}, 422, ""},
      {"name as a number", R"({"customer_name":5})", gerant.headers, 422, ""},
      {"no token", "{}", {}, 401, "non autorise"},
      {"caissier", "{}", caissier.headers, 403, "action non autorisee pour ce role"},
      {"unknown order", R"({"order_id":"nowhere"})", gerant.headers, 404, "commande introuvable"},
      {"unknown type", R"({"document_type":"devis"})", admin.headers, 500,
       "error returned from database: (code: 275) CHECK constraint failed: document_type IN ('facture', "
       "'facture_entreprise', 'avoir')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = client.send_json("POST", "/api/invoices", c.body, c.headers);
    EXPECT_EQ(r.status, c.status);
    // An empty expected text means that the wording of the reply is not checked for that case.
    if (!c.error.empty()) {
      EXPECT_EQ(r.json()["error"], c.error);
    }
  }
  EXPECT_EQ(count("invoices"), 0);
  // A draft credit note by hand is allowed, without a credited document.
  const auto note = draft({{"document_type", "avoir"}});
  EXPECT_EQ(note["document_type"], "avoir");
  EXPECT_EQ(note["related_invoice_id"], nullptr);
}

TEST_F(InvoiceDrafts, AChangeSetsTheFieldsGivenAndDueDateNullClearsIt) {
  struct Case {
    std::string name;
    json change;
    std::string customer_name;
    json due_date;
  };
  // Null does not mean the same for both fields: it leaves the name alone but clears the due date.
  // The due date is free text, so "fin du mois" is stored unchanged.
  const std::vector<Case> cases = {
      {"empty body", json::object(), "Rabe", "2026-04-01"},
      {"null name leaves it", {{"customer_name", nullptr}}, "Rabe", "2026-04-01"},
      {"empty name is stored", {{"customer_name", ""}}, "", "2026-04-01"},
      {"null due date clears it", {{"due_date", nullptr}}, "Rabe", nullptr},
      {"new due date", {{"due_date", "fin du mois"}, {"customer_name", "Soa"}}, "Soa", "fin du mois"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto id = draft({{"customer_name", "Rabe"}, {"due_date", "2026-04-01"}})["id"].get<std::string>();
    // Without this step the creation and update times would be equal, and the checks below could
    // not tell that the change set a new one.
    clock->advance(std::chrono::minutes(1));
    const auto r = client.send_json("PATCH", "/api/invoices/" + id, c.change, admin.headers);
    ASSERT_EQ(r.status, 200u) << r.body;
    const auto changed = r.json();
    EXPECT_EQ(changed["customer_name"], c.customer_name);
    EXPECT_EQ(changed["due_date"], c.due_date);
    EXPECT_EQ(changed["updated_at"], now_rfc3339(*clock));
    EXPECT_NE(changed["created_at"], changed["updated_at"]);
    // The reply to a change is the bare document, with its id first and no payment status.
    EXPECT_FALSE(changed.contains("payment_status"));
    EXPECT_EQ(r.body.rfind(R"({"id":")", 0), 0u);
  }
}

TEST_F(InvoiceDrafts, OnlyADraftCanBeChanged) {
  const auto issued_id = issued()["id"].get<std::string>();
  const auto cancelled_id = draft()["id"].get<std::string>();
  // A draft can be cancelled without ever being issued, which gives a second state that no longer
  // accepts changes.
  ASSERT_EQ(act(cancelled_id, "cancel", {{"reason", "doublon"}}).status, 200u);
  // Moves the time on, so that a refused change that still touched the row would show in its
  // update time.
  clock->advance(std::chrono::minutes(1));
  struct Case {
    std::string name;
    std::string id;
    unsigned status;
    std::string reply;
  };
  const std::vector<Case> cases = {
      {"issued", issued_id, 400, R"({"error":"seul un brouillon peut etre modifie"})"},
      {"cancelled", cancelled_id, 400, R"({"error":"seul un brouillon peut etre modifie"})"},
      {"unknown", "nowhere", 404, R"({"error":"facture introuvable"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Joins the name that the request tries to set with the update time, to be compared after the
    // refusal. For the unknown id no row matches before or after.
    const auto before = sql_text("SELECT customer_name || updated_at FROM invoices WHERE id = ?", c.id);
    const auto r = client.send_json("PATCH", "/api/invoices/" + c.id, json{{"customer_name", "X"}}, gerant.headers);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.reply);
    EXPECT_EQ(sql_text("SELECT customer_name || updated_at FROM invoices WHERE id = ?", c.id), before);
  }
  // The document is already issued, yet a due date of the wrong type gives 422 and not 400: the
  // body is read before the state is checked.
  EXPECT_EQ(client.send_json("PATCH", "/api/invoices/" + issued_id, std::string(R"({"due_date":1})")).status, 422u);
  // The role is checked before the state as well, so the caissier gets 403 where an allowed
  // account would get 400.
  EXPECT_EQ(client.send_json("PATCH", "/api/invoices/" + issued_id, json::object(), caissier.headers).status, 403u);
}

}  // namespace
}  // namespace zel::test
