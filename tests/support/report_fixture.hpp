/*
 * Puts order, payment and order-line rows into the test server's database with plain SQL, then
 * fetches the reports that read them as an administrator. Each test picks its rows' times as
 * offsets from local midnight, so rows can fall on either side of the day's boundary. Payments and
 * lines refer to an order by its id.
 */
#pragma once
// A server three hours east of UTC at 00:30 local time, with rows written straight into its
// tables, for the tests of the reports that read them.

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "support/server_fixture.hpp"

namespace zel::test {

using namespace std::chrono_literals;

// Local midnight of 2026-03-07 in the zone below, as an instant.
inline constexpr Instant kLocalMidnight{std::chrono::sys_days{std::chrono::year{2026} / 3 / 6} + 21h};

struct OrderRow {
  std::string id;
  std::string created_at;
  std::string status = "sent";
  std::string channel = "sur_place";
  std::string type = "dine_in";
  std::string source = "serveur";
  std::optional<std::string> server_id{};
};

struct PaymentRow {
  std::string order_id;
  double amount = 0;
  std::string created_at;
  std::string method = "especes";
  std::string status = "valide";
  std::optional<std::string> user_id{};
};

class ReportFixture : public ServerFixture {
 protected:
  // POSIX zone strings count westward, so -3 means UTC+3. The clock reads 21:30 UTC on 6 March,
  // already 00:30 on 7 March locally, so a report that took the UTC day would pick the wrong date.
  ReportFixture() : ServerFixture(kLocalMidnight + 30min, "<+03>-3") {}

  // The stored text of the instant that far from local midnight.
  static std::string at(std::chrono::microseconds from_midnight) { return to_rfc3339(kLocalMidnight + from_midnight); }

  void add_order(const OrderRow& o) {
    // The value is spliced in as a quoted literal so that an absent one can become SQL NULL; the
    // id must hold no single quote.
    std::string server_id = o.server_id ? "'" + *o.server_id + "'" : "NULL";
    sql("INSERT INTO orders (id, order_number, source, status, order_type, order_channel, server_id, created_at, "
        "updated_at) VALUES (?, ?, ?, ?, ?, ?, " +
            server_id + ", ?, ?)",
        o.id, o.id, o.source, o.status, o.type, o.channel, o.created_at, o.created_at);
  }
  void add_payment(const PaymentRow& p) {
    std::string user = p.user_id ? "'" + *p.user_id + "'" : "NULL";
    sql("INSERT INTO payments (id, order_id, method, amount, status, created_by_user_id, created_at) VALUES ('p" +
            std::to_string(++rows_) + "', ?, ?, ?, ?, " + user + ", ?)",
        p.order_id, p.method, p.amount, p.status, p.created_at);
  }
  // `menu_item_id` is pasted as SQL, not bound: pass an id with its own quotes, as in "'m1'".
  void add_line(const std::string& order_id, const std::string& name, int quantity,
                const std::string& status = "pending", const std::string& menu_item_id = "NULL") {
    sql("INSERT INTO order_items (id, order_id, menu_item_id, name_snapshot, price_snapshot, quantity, status, "
        "created_at) VALUES ('l" +
            std::to_string(++rows_) + "', ?, " + menu_item_id + ", ?, 1, ?, ?, 't')",
        order_id, name, quantity, status);
  }

  HttpResponse get(const std::string& target, const HeaderList& headers) { return client.get(target, headers); }
  nlohmann::json get(const std::string& target) {
    // A failed status is recorded without ending the test, and the caller then gets a null JSON
    // value.
    const auto reply = client.get(target, admin);
    EXPECT_EQ(reply.status, 200u) << reply.body;
    return reply.status == 200 ? reply.json() : nlohmann::json();
  }

  std::string admin_id = add_staff(server.state(), {.name = "Admin", .role = "admin"});
  HeaderList admin = bearer(token_for(server.state(), admin_id));

 private:
  // Shared by payments and lines: a payment then a line get p1 and l2.
  int rows_ = 0;
};

}  // namespace zel::test
