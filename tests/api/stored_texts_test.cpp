// A data folder written before the texts had bounds holds longer ones: an option, a username, the
// keys of an order and of a payment, a settings document. Texts that name them are matched, not
// refused for their length; a new text past its bound is still refused and stores nothing.

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/VariadicBind.h>

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "auth/credentials.hpp"
#include "common/ids.hpp"
#include "common/text_bounds.hpp"
#include "db/open.hpp"
#include "order_api/fixture.hpp"
#include "settings/save.hpp"

namespace zel {
namespace {

using nlohmann::json;

// Checks how the API treats texts longer than today's bounds when they are already in the
// database. The fixture first makes an order and a payment through the running server, then writes
// the overlong texts into the database file, restarts the server and opens a client on it. The
// tests send requests through that client and compare the replies and row counts. Stored texts are
// this helper's output, 20 characters past their bound, each of one repeated letter; a text of the
// same length in another letter therefore matches nothing stored.
std::string long_text(char letter, std::size_t bound) { return std::string(bound + 20, letter); }

// The refusal as the API words it. The bound is a parameter because the same label can be refused
// at its own bound or at kMaxStoredNameText.
std::string too_long(std::string_view label, std::size_t bound) {
  return fmt::format("texte trop long : {} ({} caracteres au plus)", label, bound);
}

class StoredTexts : public test::OrderApiTest {
 public:
  // The order of steps matters: the rows come first, through the API, then the overlong texts are
  // put into the file, and the restart comes last. The members declared below, plate and the long
  // texts among them, are already initialised when this body runs.
  StoredTexts() {
    sql("INSERT INTO table_services (id, table_id, status, attach_mode, created_at) VALUES (?, ?, 'active', "
        "'code_required', 'x')",
        new_id(), t1.id);
    guest = guest_at(t1);
    const auto order_id = place(t1, json::array({line(plate, 1)}))["id"].get<std::string>();
    set_status(order_id, "served");
    // Qualified because this class's own call hides the base one and goes through restarted, which
    // is still empty here.
    const auto paid = OrderApiTest::call("POST", "/api/payments",
                                         {{"order_id", order_id}, {"method", "especes"}, {"amount", 1}}, as("admin"));
    EXPECT_EQ(paid.status, 200u) << paid.body;
    stored_order = order_id;
    stored_payment = paid.json()["id"].get<std::string>();

    // Written as a build before the bounds would have, straight into the file.
    SQLite::Database file(server.data_dir() / db::kDatabaseFile, SQLite::OPEN_READWRITE);
    // Values bind to the question marks in the order given. SQLiteCpp throws if a statement fails,
    // so a broken insert cannot pass unnoticed.
    const auto write = [&](const char* statement, const auto&... values) {
      SQLite::Statement bound(file, statement);
      SQLite::bind(bound, values...);
      bound.exec();
    };
    // The price of 500 is what the tests look for later: their requests send 0 for this option, so
    // a stored 500 can only come from this row.
    write(
        "INSERT INTO menu_item_options (id, menu_item_id, name, option_type, price_delta) VALUES (?, ?, ?, "
        "'supplement', 500)",
        new_id(), plate, option);
    // The password is hashed as the login expects, so that AStoredUsernameSignsIn can sign in with
    // the plain one.
    write(
        "INSERT INTO users (id, name, role, username, password_hash, created_at) VALUES (?, 'Ancien', 'serveur', "
        "?, ?, 't0')",
        new_id(), username, auth::hash_password("ancien-secret"));
    // The keys go onto the order and the payment made above, so a request that repeats a key has a
    // known id to be answered with.
    write("UPDATE orders SET idempotency_key = ? WHERE id = ?", order_key, stored_order);
    write("UPDATE payments SET idempotency_key = ? WHERE id = ?", payment_key, stored_payment);
    // The note alone is kMaxStoredSize long and the JSON around it adds 21 bytes, so the document
    // is past the bound by that much. The upsert works whether or not the row exists already.
    write(
        "INSERT INTO app_settings (key, value, updated_at) VALUES ('app_settings', ?, 't0') "
        "ON CONFLICT (key) DO UPDATE SET value = excluded.value",
        json{{"notes", {{"long", std::string(settings::kMaxStoredSize, 'n')}}}}.dump());
    server.restart();
    // Made after the restart, from the port the server has then.
    restarted.emplace(server.port());
  }

  // Requests to the server as it started again on the folder.
  test::HttpResponse call(const std::string& method, const std::string& target, const json& body,
                          const test::HeaderList& headers) {
    return restarted->send_json(method, target, body.dump(), headers);
  }

  std::int64_t stored_orders() { return count("orders"); }
  // The lines that carry the stored option at the menu's price, whatever the request said.
  std::int64_t priced_by_the_menu() {
    // The filter rides behind the table name. It looks at the first option of a line and wants
    // both the stored name and 500: a line stored with the request's own 0 would not be counted.
    return count(
        "order_items WHERE json_extract(options_json, '$[0].name') = ? AND "
        "json_extract(options_json, '$[0].price_delta') = 500",
        option);
  }

  std::string plate = dish(4000);
  const std::string option = long_text('o', kMaxOptionText);
  const std::string username = long_text('u', kMaxShortText);
  const std::string order_key = long_text('k', kMaxKeyText);
  const std::string payment_key = long_text('p', kMaxKeyText);
  test::HeaderList guest;
  std::optional<test::HttpClient> restarted;
  std::string stored_order;
  std::string stored_payment;
};

TEST_F(StoredTexts, AnOptionAsTheMenuHoldsItIsOrderedFromEveryCart) {
  // Placed without options, so it does not count in priced_by_the_menu; the "added line" case
  // appends to it.
  const auto open_order =
      call("POST", "/api/orders",
           {{"source", "serveur"}, {"table_id", t2.id}, {"items", json::array({line(plate, 1)})}}, as("admin"))
          .json()["id"]
          .get<std::string>();
  // The 0 disagrees with the menu's 500 on purpose, to show which of the two is stored.
  const json options = json::array({{{"name", option}, {"price_delta", 0}}});
  const json items = json::array({line(plate, 1, options)});
  struct Case {
    const char* name;
    std::string target;
    json body;
    test::HeaderList headers;
  };
  // The guest orders at t1, the table its session was opened on; the staff's cases use t2 or no
  // table.
  const std::vector<Case> cases = {
      {"staff", "/api/orders", {{"source", "serveur"}, {"table_id", t2.id}, {"items", items}}, as("admin")},
      {"guest", "/api/orders", {{"source", "client_qr"}, {"table_id", t1.id}, {"items", items}}, guest},
      {"takeaway", "/api/takeaway/orders", {{"customer_name", "Zoe"}, {"items", items}}, as("admin")},
      {"delivery",
       "/api/delivery/orders",
       {{"customer_name", "Zoe"}, {"customer_phone", "034"}, {"address", "Rue 1"}, {"items", items}},
       as("admin")},
      {"added line", "/api/orders/" + open_order + "/items", line(plate, 1, options), as("admin")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Read anew for each case, since each one that succeeds adds a line.
    const auto before = priced_by_the_menu();
    const auto r = call("POST", c.target, c.body, c.headers);
    EXPECT_EQ(r.status, 200u) << r.body.substr(0, 300);
    EXPECT_EQ(priced_by_the_menu(), before + 1);
  }
}

TEST_F(StoredTexts, AnOptionTheMenuDoesNotHoldIsANewTextAndKeepsItsBound) {
  const auto with_option = [&](const std::string& name, const std::string& source, const std::string& table) {
    const json options = json::array({{{"name", name}, {"price_delta", 0}}});
    return json{{"source", source}, {"table_id", table}, {"items", json::array({line(plate, 1, options)})}};
  };
  // As long as the stored option but in another letter, so its length is the same and just the
  // match with the menu fails.
  const auto unknown = long_text('z', kMaxOptionText);
  // One character past the cap that applies even to names looked up among stored ones. The refusal
  // then quotes kMaxStoredNameText, not kMaxOptionText.
  const auto past_cap = std::string(kMaxStoredNameText + 1, 'o');
  struct Case {
    const char* name;
    json body;
    test::HeaderList headers;
    std::string error;
  };
  // The same unknown name gets two answers: staff may write an option of their own, so its length
  // is what is refused, while a guest is told that the option does not exist.
  const std::vector<Case> cases = {
      {"staff's own option", with_option(unknown, "serveur", t2.id), as("admin"), too_long("name", kMaxOptionText)},
      {"guest's unknown option", with_option(unknown, "client_qr", t1.id), guest, "option introuvable: " + unknown},
      {"past the cap of a stored name", with_option(past_cap, "serveur", t2.id), as("admin"),
       too_long("name", kMaxStoredNameText)},
  };
  // Read once, because none of the cases may add an order.
  const auto before = stored_orders();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = call("POST", "/api/orders", c.body, c.headers);
    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(r.json()["error"], c.error);
    EXPECT_EQ(stored_orders(), before);
  }
  // At its bound, a staff member's own option is taken as it always was.
  const auto at_bound =
      call("POST", "/api/orders", with_option(std::string(kMaxOptionText, 'a'), "serveur", t2.id), as("admin"));
  EXPECT_EQ(at_bound.status, 200u) << at_bound.body;
}

TEST_F(StoredTexts, AStoredUsernameSignsIn) {
  struct Case {
    const char* name;
    std::string username;
    std::string password;
    unsigned status;
    std::string error;
  };
  // An unknown name of the stored one's length gets the same 401 and text as a wrong password, so
  // the reply does not tell which was wrong. Past the cap the length itself is refused, with 400.
  const std::vector<Case> cases = {
      {"as stored", username, "ancien-secret", 200, ""},
      {"wrong password", username, "autre-secret", 401, "identifiants invalides"},
      {"no such account", long_text('v', kMaxShortText), "ancien-secret", 401, "identifiants invalides"},
      {"past the cap", std::string(kMaxStoredNameText + 1, 'u'), "ancien-secret", 400,
       too_long("username", kMaxStoredNameText)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = call("POST", "/api/auth/login", {{"username", c.username}, {"password", c.password}}, {});
    EXPECT_EQ(r.status, c.status) << r.body.substr(0, 300);
    // An empty error marks the case that signs in.
    if (c.error.empty()) {
      EXPECT_EQ(r.json()["user"]["username"], username);
    } else {
      EXPECT_EQ(r.json()["error"], c.error);
    }
  }
}

TEST_F(StoredTexts, AStoredKeyAnswersItsRecordAndANewOneKeepsItsBound) {
  const json order = {{"source", "serveur"}, {"table_id", t2.id}, {"items", json::array({line(plate, 1)})}};
  const json payment = {{"order_id", stored_order}, {"method", "especes"}, {"amount", 1}};
  // The body is taken by value, so order and payment stay without a key for the other cases.
  const auto with_key = [](json body, const std::string& key) {
    body["idempotency_key"] = key;
    return body;
  };
  struct Case {
    const char* name;
    std::string target;
    json body;
    std::string table;     // where a stored record would add a row
    std::string answered;  // the stored record's id; none for a refusal
  };
  // The takeaway route is expected to answer with an order placed at a table, so both routes look
  // the key up among the same orders. The new keys use letters that no stored key has.
  const std::vector<Case> cases = {
      {"order replayed", "/api/orders", with_key(order, order_key), "orders", stored_order},
      {"takeaway replayed", "/api/takeaway/orders", with_key({{"items", order["items"]}}, order_key), "orders",
       stored_order},
      {"payment replayed", "/api/payments", with_key(payment, payment_key), "payments", stored_payment},
      {"new order key", "/api/orders", with_key(order, long_text('n', kMaxKeyText)), "orders", ""},
      {"new takeaway key", "/api/takeaway/orders", with_key({{"items", order["items"]}}, long_text('t', kMaxKeyText)),
       "orders", ""},
      {"new payment key", "/api/payments", with_key(payment, long_text('q', kMaxKeyText)), "payments", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = count(c.table);
    const auto r = call("POST", c.target, c.body, as("admin"));
    if (c.answered.empty()) {
      EXPECT_EQ(r.status, 400u);
      EXPECT_EQ(r.json()["error"], too_long("idempotency_key", kMaxKeyText));
    } else {
      EXPECT_EQ(r.status, 200u) << r.body.substr(0, 300);
      EXPECT_EQ(r.json()["id"], c.answered);
    }
    // Holds for both outcomes: a replay returns the record it finds and a refusal stores nothing.
    EXPECT_EQ(count(c.table), before);
  }
}

// The settings screen posts back the whole document it read.
TEST_F(StoredTexts, AStoredDocumentPastTheBoundTakesSavesThatDoNotGrowIt) {
  const auto admin = as("admin");
  const auto stored = [&] { return sql_text("SELECT value FROM app_settings WHERE key = 'app_settings'"); };
  auto document = restarted->get("/api/settings", admin).json();
  // A change that keeps the long note, so the saved document is still past the bound and yet has
  // to be accepted.
  document["tax"]["rate_percent"] = 18;
  const auto saved = call("POST", "/api/settings", document, admin);
  ASSERT_EQ(saved.status, 200u) << saved.body.substr(0, 300);
  EXPECT_EQ(saved.json()["tax"]["rate_percent"], 18);

  // Taken after the save above, so that it is the document the refused save must leave as it was.
  const auto before = stored();
  // This body is tiny, so its refusal comes from merging it into the stored document: the long
  // note stays, "more" is added beside it, and the result is larger than before.
  const auto grown = call("POST", "/api/settings", {{"notes", {{"more", "x"}}}}, admin);
  EXPECT_EQ(grown.status, 400u);
  EXPECT_EQ(grown.json()["error"],
            fmt::format("les parametres depassent la taille maximale de {} octets", settings::kMaxStoredSize));
  EXPECT_EQ(stored(), before);

  // A smaller document is saved, and from then on the bound holds it.
  ASSERT_EQ(call("POST", "/api/settings", {{"notes", {{"long", "court"}}}}, admin).status, 200u);
  // The same note as the fixture stored, refused now because the document it would replace is
  // small.
  const auto regrown =
      call("POST", "/api/settings", {{"notes", {{"long", std::string(settings::kMaxStoredSize, 'n')}}}}, admin);
  EXPECT_EQ(regrown.status, 400u);
}

}  // namespace
}  // namespace zel
