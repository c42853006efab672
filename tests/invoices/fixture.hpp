/*
 * Puts the invoice routes behind short calls made as the manager, next to helpers that read or
 * plant the rows behind them. A draft's id feeds every later action, and the settings and counter
 * helpers write to the one app_settings table that numbering reads.
 */
#pragma once
// The cash desk with the invoice operations at hand, as a manager calls them.

#include <string>

#include "payments/fixture.hpp"

namespace zel::test {

class InvoiceDesk : public CashDesk {
 protected:
  HttpResponse create(const nlohmann::json& body, const HeaderList& headers) {
    return post("/api/invoices", body, headers);
  }
  // A new draft's reply; fails the test when it is refused.
  nlohmann::json draft(const nlohmann::json& body = nlohmann::json::object()) {
    const auto r = create(body, gerant.headers);
    EXPECT_EQ(r.status, 200u) << r.body;
    return r.json();
  }
  // The default {} builds a null json, so leaving the body out sends an empty request rather than
  // "{}".
  HttpResponse act(const std::string& id, const std::string& action, const nlohmann::json& body = {}) {
    return client.send_json("POST", "/api/invoices/" + id + "/" + action, body.is_null() ? "" : body.dump(),
                            gerant.headers);
  }
  nlohmann::json issued(const nlohmann::json& body = nlohmann::json::object()) {
    const auto r = act(draft(body)["id"], "issue");
    EXPECT_EQ(r.status, 200u) << r.body;
    return r.json();
  }
  // The column name is joined into the SQL because a placeholder can bind only a value.
  std::string column(const std::string& id, const std::string& name) {
    return sql_text("SELECT " + name + " FROM invoices WHERE id = ?", id);
  }
  void store_settings(const std::string& document) {
    sql("INSERT OR REPLACE INTO app_settings (key, value, updated_at) VALUES ('app_settings', ?, 't0')", document);
  }
  // Replaces the period's row, so the next issue continues from it: 41 leads to 42.
  void store_counter(const std::string& period, const std::string& value) {
    sql("INSERT OR REPLACE INTO app_settings (key, value, updated_at) VALUES ('invoice_seq_' || ?, ?, 't0')", period,
        value);
  }
  std::string counter(const std::string& period) {
    return sql_text("SELECT value FROM app_settings WHERE key = 'invoice_seq_' || ?", period);
  }
};

}  // namespace zel::test
