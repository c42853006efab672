/*
 * Cases write their starting row straight into the database, send requests to the running server,
 * then read the row, its history and the published events back to judge the result. Since
 * arranging a row does not go through the server, it leaves no history and no events, so whatever
 * is found afterwards comes from the request. The request helpers sign as admin unless a case
 * passes other headers.
 */
#pragma once
// The real server on a fixed clock, with sessions of the three roles that keep the bookings,
// reservations arranged by SQL in the state a case needs, and the events published meanwhile.

#include <cstdint>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/ids.hpp"
#include "db/statement.hpp"
#include "support/floor.hpp"
#include "support/server_fixture.hpp"

namespace zel::test {

// A reservation as a case arranges it.
struct Booking {
  // Two default bookings have the same date and time, so they compete for one slot as soon as both
  // are given the same table.
  std::string status = "en_attente";
  std::optional<std::string> table_id{};
  std::string date = "2026-03-20";
  std::string time = "19:00";
  std::optional<std::string> notes{};
  double deposit_amount = 0;
  int deposit_paid = 0;
  std::optional<std::string> deposit_method{};
  int deposit_refunded = 0;
};

class Reservations : public ServerFixture {
 protected:
  // Both timestamps are stored as the word 'arranged', which no clock produces, so a case can tell
  // whether the server rewrote the row.
  std::string book(const Booking& b = {}) {
    const auto id = new_id();
    auto connection = server.state().pool->acquire();
    db::exec(connection.db(),
             "INSERT INTO reservations (id, client_name, reservation_date, reservation_time, table_id, status, notes, "
             "deposit_amount, deposit_paid, deposit_method, deposit_refunded, created_at, updated_at) "
             "VALUES (?, 'Client', ?, ?, ?, ?, ?, ?, ?, ?, ?, 'arranged', 'arranged')",
             id, b.date, b.time, b.table_id, b.status, b.notes, b.deposit_amount, b.deposit_paid, b.deposit_method,
             b.deposit_refunded);
    return id;
  }
  // The counter gives each table of a case its own name: T1, then T2.
  std::string table() { return add_table(server.state(), zone, "T" + std::to_string(++tables)).id; }

  // The column is pasted into the SQL text, so a case may pass an expression such as "status ||
  // '|' || order_id"; only the id is bound.
  std::string column_of(const std::string& id, const std::string& column) {
    return sql_text("SELECT " + column + " FROM reservations WHERE id = ?", id);
  }
  std::int64_t history_of(const std::string& id) {
    return count("reservation_status_history WHERE reservation_id = ?", id);
  }

  HttpResponse post(const std::string& target, const nlohmann::json& body = nlohmann::json::object(),
                    const std::optional<HeaderList>& headers = {}) {
    return client.send_json("POST", target, body, headers.value_or(admin.headers));
  }
  HttpResponse patch(const std::string& id, const nlohmann::json& body, const std::optional<HeaderList>& headers = {}) {
    return client.send_json("PATCH", "/api/reservations/" + id, body, headers.value_or(admin.headers));
  }
  HttpResponse get(const std::string& target, const std::optional<HeaderList>& headers = {}) {
    return client.get(target, headers.value_or(admin.headers));
  }

  // n requests sent together from a latch, each on its own connection; judged on results only.
  template <class Fn>
  std::vector<HttpResponse> at_once(int n, Fn request) {
    // Sized before the threads start, so each one writes its own element without a lock and
    // nothing is reallocated.
    std::vector<HttpResponse> replies(static_cast<std::size_t>(n));
    std::latch start(n);
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) {
      // The index is copied because the loop goes on changing it; the rest is captured by
      // reference, which holds because all threads are joined before this function returns.
      threads.emplace_back([&, i] {
        HttpClient own(server.port());
        // The client is built before the wait, so the latch releases threads that are ready to
        // send: with n = 6, the sixth arrival frees all six.
        start.arrive_and_wait();
        replies[static_cast<std::size_t>(i)] = request(own, i);
      });
    }
    for (auto& t : threads) t.join();
    return replies;
  }
  static int count_status(const std::vector<HttpResponse>& replies, unsigned status) {
    int n = 0;
    for (const auto& r : replies) n += r.status == status ? 1 : 0;
    return n;
  }

  // Bound while the fixture is being constructed, so receiver must already be set by then; a SetUp
  // would come too late.
  EventLog events{*receiver};
  std::string zone = add_zone(server.state(), "Salle");
  int tables = 0;
  StaffMember admin = staff_member("admin");
  StaffMember gerant = staff_member("gerant");
  StaffMember chef_service = staff_member("chef_service");
};

}  // namespace zel::test
