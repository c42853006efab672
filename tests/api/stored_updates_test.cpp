// A data folder written before the texts had bounds holds longer ones on every kind of row that an
// update screen edits. The screen posts back the texts it read: those sent back as stored are
// taken, whatever their length; a changed one past its bound is still refused and changes nothing.

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/VariadicBind.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "api/route_table.hpp"
#include "common/ids.hpp"
#include "common/text_bounds.hpp"
#include "db/open.hpp"
#include "order_api/fixture.hpp"

namespace zel {
namespace {

using nlohmann::json;

// The texts of a route's record that replace a column of the row it updates.
std::vector<http::BoundedText> updating_texts(const http::RecordSample& record) {
  std::vector<http::BoundedText> out;
  for (const auto& text : record.texts) {
    // Texts without this mark have no stored value to be compared with, so the tests here leave
    // them out.
    if (text.updates_stored) out.push_back(text);
  }
  return out;
}

// Drops the leading slash: "/name" gives "name". This relies on the text being a top-level member
// that has the same name as its column.
std::string column_of(const http::BoundedText& text) { return text.pointer.substr(1); }

// The bound is passed apart from the text, because a refusal quotes either the text's own bound or
// kMaxStoredNameText.
std::string too_long(const http::BoundedText& text, std::size_t bound) {
  return fmt::format("texte trop long : {} ({} caracteres au plus)", text.label, bound);
}

// Pairs each update route with one row and fills that row's bounded columns with overlong texts.
// The tables, columns and bounds come from the routes' own records, so a text newly marked as
// updating a stored one is covered without a change here; a new route needs an entry in rows.
class StoredUpdates : public test::OrderApiTest {
 public:
  // Rows are made first, while the server runs with ordinary short texts; the long ones then go
  // straight into the file, and the server is restarted on it. The requests here use the base
  // class's call, since restarted is empty until the end.
  StoredUpdates() {
    const auto item = json::array({line(plate, 1)});
    const auto delivery =
        call("POST", "/api/delivery/orders",
             {{"customer_name", "Zoe"}, {"customer_phone", "034"}, {"address", "Rue 1"}, {"items", item}}, as("admin"));
    EXPECT_EQ(delivery.status, 200u) << delivery.body;
    const auto takeaway =
        call("POST", "/api/takeaway/orders", {{"customer_name", "Zoe"}, {"items", item}}, as("admin"));
    EXPECT_EQ(takeaway.status, 200u) << takeaway.body;
    // Each id must be the value of the record's stored_key column. For delivery and takeaway
    // orders that is order_id, read back from the one row that the requests above made.
    rows = {
        {"/api/menu/items/:id", plate},
        {"/api/tables/:id", t1.id},
        {"/api/zones/:id", zone},
        {"/api/users/:id", user_of("serveur")},
        {"/api/orders/:id", place(t2, item)["id"].get<std::string>()},
        {"/api/delivery/orders/:id", sql_text("SELECT order_id FROM delivery_orders")},
        {"/api/takeaway/orders/:id", sql_text("SELECT order_id FROM takeaway_orders")},
        {"/api/reservations/:id",
         row("INSERT INTO reservations (id, client_name, reservation_date, reservation_time, created_at, updated_at) "
             "VALUES (?, 'Client', '2026-06-20', '19:00', 't0', 't0')")},
        {"/api/delivery/customers/:id",
         row("INSERT INTO delivery_customers (id, phone, created_at, updated_at) VALUES (?, '0341', 't0', 't0')")},
        {"/api/delivery/drivers/:id",
         row("INSERT INTO delivery_drivers (id, name, created_at, updated_at) VALUES (?, 'L', 't0', 't0')")},
        {"/api/delivery/zones/:id", row("INSERT INTO delivery_zones (id, name, created_at) VALUES (?, 'Z', 't0')")},
        {"/api/display-playlists/:id",
         row("INSERT INTO display_playlists (id, name, created_at, updated_at) VALUES (?, 'P', 't0', 't0')")},
        {"/api/displays/:id", row("INSERT INTO display_screens (id, monitor_name, label, created_at, updated_at) "
                                  "VALUES (?, 'm', 'E', 't0', 't0')")},
        {"/api/display-contents/:id", row("INSERT INTO display_contents (id, type, title, created_at, updated_at) "
                                          "VALUES (?, 'text', 'C', 't0', 't0')")},
        {"/api/media/:id", row("INSERT INTO promo_media (id, title, kind, file_path, created_at) VALUES (?, 'M', "
                               "'image', 'm.jpg', 't0')")},
        {"/api/loyalty/customers/:id",
         row("INSERT INTO loyalty_customers (id, phone, created_at) VALUES (?, '0342', 't0')")},
        {"/api/printers/:id",
         row("INSERT INTO printers (id, name, type, created_at, updated_at) VALUES (?, 'I', 'caisse', 't0', 't0')")},
        {"/api/suppliers/:id",
         row("INSERT INTO suppliers (id, name, created_at, updated_at) VALUES (?, 'F', 't0', 't0')")},
        {"/api/devices/:id", row("INSERT INTO connected_devices (id, device_name, ip_address, connected_at, "
                                 "last_seen_at) VALUES (?, 'D', '127.0.0.9', 't0', 't0')")},
        {"/api/devices/kiosks/:id", row("INSERT INTO kiosk_devices (id, name, token, created_at, updated_at) VALUES "
                                        "(?, 'B', 'jeton', 't0', 't0')")},
        {"/api/stock/items/:id", row("INSERT INTO stock_items (id, name, created_at) VALUES (?, 'S', 't0')")},
    };

    // Written as a build before the bounds would have, straight into the file.
    SQLite::Database file(server.data_dir() / db::kDatabaseFile, SQLite::OPEN_READWRITE);
    for (const auto& route : routes) {
      const auto found = rows.find(route.pattern);
      // A pattern can be served by several methods, and the row belongs to its PATCH. The tests
      // below skip routes by the same condition.
      if (route.method != "PATCH" || found == rows.end()) continue;
      const auto record = route.reads();
      for (const auto& text : updating_texts(record)) {
        // SQL parameters cannot stand for table or column names, so these are formatted in,
        // quoted, while the text and the id are bound.
        SQLite::Statement write(file, fmt::format("UPDATE \"{}\" SET \"{}\" = ? WHERE \"{}\" = ?", record.stored_table,
                                                  column_of(text), record.stored_key));
        SQLite::bind(write, stored_text(text), found->second);
        // exec returns the number of rows changed. Anything but 1 means that the id in rows does
        // not match the record's table and key, and the tests would then compare texts that were
        // never stored.
        EXPECT_EQ(write.exec(), 1) << route.pattern << " " << text.pointer;
      }
    }
    server.restart();
    restarted.emplace(server.port());
  }

  // A row of a table given its id as the statement's one parameter.
  std::string row(const std::string& insert) {
    const auto id = new_id();
    sql(insert, id);
    return id;
  }

  // Past its bound, and told apart from every other column's.
  static std::string stored_text(const http::BoundedText& text) {
    // For "/name" with a bound of n this is 5 + 1 + n characters, so n + 6. The pointer in front
    // makes a text written to the wrong column show up.
    return fmt::format("{}:{}", text.pointer, std::string(text.bound, 'l'));
  }

  std::string stored(const http::RecordSample& record, const http::BoundedText& text, const std::string& id) {
    // Reads the column itself, so the checks do not depend on what a reply chooses to show.
    return sql_text(fmt::format("SELECT \"{}\" FROM \"{}\" WHERE \"{}\" = ?", column_of(text), record.stored_table,
                                record.stored_key),
                    id);
  }

  test::HttpResponse patch(const std::string& pattern, const std::string& id, const json& body) {
    // The callback gives the same id for whatever parameter the pattern names.
    return restarted->send_json("PATCH", test::target_of(pattern, [&](const std::string&) { return id; }), body.dump(),
                                as("admin"));
  }

  std::string plate = dish(4000);
  // Built to list the routes, apart from the server that answers the requests. It is a member so
  // that the constructor can already walk it.
  const std::vector<http::RouteEntry> routes = api::build_router(state()).routes();
  std::map<std::string, std::string> rows;  // the row each update route edits, by its pattern
  std::optional<test::HttpClient> restarted;
};

// Guards the two tests below, which skip a route that has no row. The sets must be equal both
// ways: a new update route without a row fails here, and so does a row whose route is gone or no
// longer updates stored texts.
TEST_F(StoredUpdates, EveryRouteWhoseTextsReplaceStoredOnesHasARowHere) {
  std::set<std::string> updating;
  for (const auto& route : routes) {
    // reads can be unset, so it is tested before it is called.
    if (route.reads && !updating_texts(route.reads()).empty()) {
      // The other tests send PATCH and nothing else, so an updating route with another method
      // would go unchecked.
      EXPECT_EQ(route.method, "PATCH") << route.pattern;
      updating.insert(route.pattern);
    }
  }
  std::set<std::string> here;
  for (const auto& [pattern, id] : rows) here.insert(pattern);
  EXPECT_EQ(updating, here);
}

// Sent back as the screen read them, then with the first changed to a short one.
TEST_F(StoredUpdates, TextsSentBackAsStoredAreTakenAloneAndBesideAChangedOne) {
  for (const auto& route : routes) {
    const auto found = rows.find(route.pattern);
    if (route.method != "PATCH" || found == rows.end()) continue;
    const auto record = route.reads();
    const auto texts = updating_texts(record);
    // The unchanged pass has to come first: it leaves the row as it was, so the second starts from
    // the same stored texts.
    for (const bool first_changed : {false, true}) {
      SCOPED_TRACE(route.pattern + (first_changed ? ", the first changed" : ", all as stored"));
      json body = json::object();
      for (const auto& text : texts) body[column_of(text)] = stored_text(text);
      // front needs at least one text; the test above checks that each pattern in rows has some.
      if (first_changed) body[column_of(texts.front())] = "Nouveau";
      const auto r = patch(route.pattern, found->second, body);
      EXPECT_EQ(r.status, 200u) << r.body.substr(0, 300);
      for (std::size_t i = 0; i < texts.size(); ++i) {
        // In the second pass just the first column may differ; the overlong ones sent beside it
        // must still be taken as stored.
        const auto expected = first_changed && i == 0 ? "Nouveau" : stored_text(texts[i]);
        EXPECT_EQ(stored(record, texts[i], found->second), expected) << texts[i].pointer;
      }
    }
  }
}

TEST_F(StoredUpdates, AChangedTextPastItsBoundIsRefusedAndChangesNothing) {
  std::size_t checked = 0;
  for (const auto& route : routes) {
    const auto found = rows.find(route.pattern);
    if (route.method != "PATCH" || found == rows.end()) continue;
    const auto record = route.reads();
    for (const auto& text : updating_texts(record)) {
      SCOPED_TRACE(route.pattern + " " + text.pointer);
      struct Case {
        const char* name;
        std::string sent;
        std::size_t bound;
      };
      // Being close to the stored text is not enough. With a bound of n and the pointer "/name",
      // the stored text has n + 6 characters: one more gives n + 7, one less n + 5, and both are
      // past n. The shorter one shows that shrinking a text does not exempt it. The last case is
      // refused at the cap, so its message quotes that instead.
      const std::vector<Case> cases = {
          {"one character more", stored_text(text) + "l", text.bound},
          {"one character less", stored_text(text).substr(1), text.bound},
          {"past the cap of texts matched with stored ones", std::string(kMaxStoredNameText + 1, 'l'),
           kMaxStoredNameText},
      };
      for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The body holds this one column, so the refusal can come from no other text.
        const auto r = patch(route.pattern, found->second, {{column_of(text), c.sent}});
        EXPECT_EQ(r.status, 400u) << r.body.substr(0, 300);
        EXPECT_EQ(r.json()["error"], too_long(text, c.bound));
        // Checked after each case, which also means that the next one starts from the stored text.
        EXPECT_EQ(stored(record, text, found->second), stored_text(text));
      }
      ++checked;
    }
  }
  // The loops skip what they do not match, so without a floor the test could pass having checked
  // nothing.
  EXPECT_GT(checked, 40u);
}

}  // namespace
}  // namespace zel
