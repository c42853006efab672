/*
 * Gives the supplier tests two ways to prepare data. The API helpers send a request, expect 200
 * and return the parsed reply, with raw variants beside them for cases that expect a refusal. The
 * row helpers write straight to the tables and run none of the server's logic, so totals, paid
 * amounts and statuses are whatever the caller passes.
 */
#pragma once
// The stock room's server with the supplier side: suppliers made through the API, purchases,
// lines and payments arranged by SQL where a case needs their dates and statuses.

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "common/ids.hpp"
#include "stock/fixture.hpp"

namespace zel::test {

class SupplierDesk : public StockRoom {
 protected:
  using json = nlohmann::json;

  // Reports a failure but carries on, because a function that returns a value can't use ASSERT.
  json created_supplier(const json& body) {
    const auto r = send("POST", "/api/suppliers", body, gerant.headers);
    EXPECT_EQ(r.status, 200u) << r.body;
    return r.json();
  }
  std::string supplier(const std::string& name, const std::string& category = "autre") {
    return created_supplier({{"name", name}, {"category", category}})["id"];
  }

  // Returns the response unjudged and leaves the headers to the caller, which the refusal tables
  // need; `purchase` builds on it for the plain case.
  HttpResponse record_purchase(const json& body, const HeaderList& headers) {
    return send("POST", "/api/supplier-purchases", body, headers);
  }
  // The new purchase as the reply gives it.
  json purchase(const std::string& supplier_id, const json& items) {
    const auto r = record_purchase({{"supplier_id", supplier_id}, {"items", items}}, gerant.headers);
    EXPECT_EQ(r.status, 200u) << r.body;
    return r.json()["purchase"];
  }
  // The parsed reply holds three members: purchase, items and payments.
  json read_purchase(const std::string& id) {
    const auto r = get("/api/supplier-purchases/" + id, admin.headers);
    EXPECT_EQ(r.status, 200u) << r.body;
    return r.json();
  }

  HttpResponse pay(const json& body, const HeaderList& headers) {
    return send("POST", "/api/supplier-payments", body, headers);
  }

  // Rows with the dates and statuses a case needs; times in the stored form
  // ("2026-03-01T10:00:00+00:00").
  std::string purchase_row(const std::string& supplier_id, const std::string& date, double total, double paid,
                           const std::string& status) {
    const auto id = new_id();
    auto connection = server.state().pool->acquire();
    db::exec(connection.db(),
             "INSERT INTO supplier_purchases (id, supplier_id, purchase_date, total_amount, amount_paid, status, "
             "created_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
             id, supplier_id, date, total, paid, status, date);
    return id;
  }
  // The quantity is fixed at 1, which is why the unit price is also passed as the subtotal.
  void line_row(const std::string& purchase_id, const std::optional<std::string>& stock_item_id,
                const std::string& label, double unit_price) {
    auto connection = server.state().pool->acquire();
    db::exec(connection.db(),
             "INSERT INTO supplier_purchase_items (id, purchase_id, stock_item_id, label, quantity, unit_price, "
             "subtotal) VALUES (?, ?, ?, ?, 1, ?, ?)",
             new_id(), purchase_id, stock_item_id, label, unit_price, unit_price);
  }
  // Adds the payment alone: the purchase's amount_paid and status stay as they were.
  void payment_row(const std::string& purchase_id, double amount, const std::string& at) {
    auto connection = server.state().pool->acquire();
    db::exec(connection.db(), "INSERT INTO supplier_payments (id, purchase_id, amount, created_at) VALUES (?, ?, ?, ?)",
             new_id(), purchase_id, amount, at);
  }
};

// Must be inline, since several test sources may include this header.
inline std::string refused_query(const std::string& message) {
  return "Failed to deserialize query string: " + message;
}

}  // namespace zel::test
