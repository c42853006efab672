/*
 * Gives the waitlist tests two ways to act: requests sent to the API, which go through its rules,
 * and rows written directly, which can describe states and times that the API would not produce.
 * Small readers then return statuses from the database, independently of what the replies said.
 */
#pragma once
// The kiosks' server (fixed clock, kiosk channel on, one kiosk) with a staff member, and the
// waitlist's requests.

#include <optional>
#include <string>

#include "kiosk/fixture.hpp"

namespace zel::test {

class WaitlistTest : public KioskTest {
 public:
  // The new entry's id; the test fails when the join is refused.
  std::string join(std::int64_t guests = 2, const HeaderList& headers = {}) {
    // Empty headers mean the staff member, here and in the helpers below, so a request without
    // credentials has to be sent through post or client directly.
    const auto r = post("/api/waitlist", {{"guest_count", guests}}, headers.empty() ? staff : headers);
    EXPECT_EQ(r.status, 200u) << r.body;
    return r.status == 200 ? r.json()["id"].get<std::string>() : "";
  }
  // An entry row straight in the database, created at that instant.
  void entry_row(const std::string& id, const std::string& status,
                 const std::string& created_at = "2026-06-15T09:00:00Z", std::int64_t guests = 2) {
    // Every row gets the number A01, so tests that use several must tell them apart by id.
    sql("INSERT INTO waitlist_entries (id, public_number, guest_count, status, created_at) VALUES (?, 'A01', ?, ?, ?)",
        id, guests, status, created_at);
  }
  // created_at is the text c and not a time, so these rows only suit code that does not parse it.
  void offer_row(const std::string& id, const std::string& entry, const std::string& table, const std::string& status,
                 const std::string& expires_at) {
    sql("INSERT INTO waitlist_assignments (id, waitlist_entry_id, table_id, status, created_at, expires_at) VALUES (?, "
        "?, ?, ?, 'c', ?)",
        id, entry, table, status, expires_at);
  }

  HttpResponse set_status(const std::string& id, const nlohmann::json& body, const HeaderList& headers = {}) {
    return client.send_json("PATCH", "/api/waitlist/" + id + "/status", body.dump(), headers.empty() ? staff : headers);
  }
  HttpResponse assign(const std::string& id, const std::string& table, const HeaderList& headers = {}) {
    return post("/api/waitlist/" + id + "/assign-table", {{"table_id", table}}, headers.empty() ? staff : headers);
  }
  HttpResponse absent(const std::string& id) {
    return post("/api/waitlist/" + id + "/absent", nlohmann::json::object(), staff);
  }
  HttpResponse seat(const std::string& id) {
    return post("/api/waitlist/" + id + "/confirm-seated", nlohmann::json::object(), staff);
  }

  std::string entry_status(const std::string& id) {
    return sql_text("SELECT status FROM waitlist_entries WHERE id = ?", id);
  }
  // Joins the statuses of all the entry's offers with commas: one offer gives active, a renewed
  // one gives expired,active.
  std::string offer_status(const std::string& entry) {
    return sql_text("SELECT group_concat(status) FROM waitlist_assignments WHERE waitlist_entry_id = ?", entry);
  }

  // Takes the members of the waitlist object as raw JSON without braces, for example
  // "phone_required": true; an empty string leaves the object empty. The kiosk stays enabled in
  // both cases.
  void store_waitlist(const std::string& members) {
    store_settings(state(), R"({"kiosk": {"general": {"enabled": true}, "waitlist": {)" + members + "}}}");
  }

  // The id must stay above the headers, whose token is made from it.
  std::string staff_id = add_staff(state(), {.name = "Sam", .role = "serveur"});
  HeaderList staff = bearer(token_for(state(), staff_id));
};

}  // namespace zel::test
