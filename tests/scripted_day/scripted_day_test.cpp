// One scripted restaurant day through the real server, from its first administrator to the day's
// closure: every reply, every event of a staff and a guest stream, every printed ticket and, at
// the end, every stored row, normalised (ids, secrets, times), compared with the transcript kept
// beside this file. A change that should leave behaviour as it is must leave it equal; a change
// meant to alter it rewrites the file (scripts/update-scripted-day).

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "alerts/scan.hpp"
#include "api/route_table.hpp"
#include "devices/tracker.hpp"
#include "state/engine_env.hpp"
#include "support/day_recorder.hpp"
#include "support/hosted_stub.hpp"
#include "support/local_zone.hpp"
#include "support/log_capture.hpp"
#include "support/staff.hpp"
#include "support/verification_code.hpp"

namespace zel {
namespace {

using nlohmann::json;
using test::Caller;

// The writing routes the day never calls, and why.
const std::map<test::Endpoint, std::string> kWritesNotInTheDay = {
    {{"POST", "/api/printers/detect"},
     "lists the printers of the machine the test runs on: its answer is that machine's"},
};

// An id that names nothing stored, for the refusals that rest on a missing row.
const std::string kUnknownId = "f0000000-0000-4000-8000-000000000000";

// The kept transcript lies in the tree, found from the parent of ZEL_SOURCE_DIR. The tests read it
// and leave it as it is.
const std::filesystem::path kKeptTranscript =
    std::filesystem::path(ZEL_SOURCE_DIR).parent_path() / "tests" / "scripted_day" / "expected.txt";
// A differing or broken run writes its transcript here, in the build directory, so a failure
// cannot overwrite the text it is compared with.
const std::filesystem::path kNewTranscript = std::filesystem::path(ZEL_TEST_BINARY_DIR) / "scripted_day.txt";

// Lines come out without their newline, and a newline at the very end adds no empty line: "a\nb"
// and "a\nb\n" both give two lines. An empty text gives none, which is what a kept file that
// cannot be opened amounts to.
std::vector<std::string> transcript_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The day itself. Each step names who acts; the ids it needs later come from the replies.
class RestaurantDay {
 public:
  // The clock starts at 08:00 UTC on 2026-03-14, the date that reservations() books for. The
  // server holds the same clock object the recorder is given, so both go by one time.
  RestaurantDay()
      : clock(std::make_shared<test::FixedClock>(parse_rfc3339("2026-03-14T08:00:00Z").value())),
        server(clock),
        day(server, *clock, printer) {}

  // Every request of the sections goes through here to the recorder. The pattern stays a route
  // pattern such as "/api/zones/:id", and params fill its placeholders in order, so a route with
  // two of them needs both ids in that order. A step meant to be refused must name its status,
  // since 200 is assumed.
  json send(const Caller& who, const std::string& method, const std::string& pattern,
            const std::vector<std::string>& params = {}, const std::optional<json>& body = std::nullopt,
            unsigned expected = 200) {
    return day.send(who, method, pattern, params, body, expected);
  }
  json post(const Caller& who, const std::string& pattern, const std::vector<std::string>& params = {},
            const std::optional<json>& body = std::nullopt, unsigned expected = 200) {
    return send(who, "POST", pattern, params, body, expected);
  }
  json patch(const Caller& who, const std::string& pattern, const std::vector<std::string>& params, const json& body,
             unsigned expected = 200) {
    return send(who, "PATCH", pattern, params, body, expected);
  }
  json del(const Caller& who, const std::string& pattern, const std::vector<std::string>& params = {},
           unsigned expected = 200) {
    return send(who, "DELETE", pattern, params, std::nullopt, expected);
  }
  // No status can be passed, so each read made through this helper is expected to answer 200.
  json get(const Caller& who, const std::string& pattern, const std::vector<std::string>& params = {}) {
    return send(who, "GET", pattern, params);
  }

  // The order is part of the test. first_run() makes the administrator and the staff callers,
  // staff_and_settings() the cashier, menu_and_stock() the dish and the meat, and floor() opens
  // the cash session before the first payment. dine_in() leaves the order that loyalty, invoices
  // and printing use. The stored rows come last, so that they hold what all the sections did.
  // Moving a section changes the transcript even where it still runs.
  void run() {
    first_run();
    staff_and_settings();
    menu_and_stock();
    floor();
    dine_in();
    moves();
    guests();
    takeaway();
    delivery();
    kiosk();
    reservations();
    waitlist();
    stock_counts();
    suppliers_and_expenses();
    displays();
    loyalty_and_feedback();
    invoices();
    printers();
    devices_and_alerts();
    hosted_service();
    closure();
    day.record_rows();
  }

  // The reference points into this object. SetUpTestSuite() therefore copies what it needs out of
  // it before the day goes out of scope.
  test::DayRecorder& recorder() { return day; }
  const AppState& state() const { return server.state(); }

 private:
  // One entry of an order's "items" array. In a body, {line(a, 1)} is an array of one object, so
  // the braces around a single line must stay.
  static json line(const std::string& dish, int quantity) { return {{"menu_item_id", dish}, {"quantity", quantity}}; }
  // The token comes straight from the server's state for that account id, with no login request,
  // so such callers leave no login step in the day. Only the administrator and the cashier sign in
  // through the routes.
  Caller staff(const std::string& name, const std::string& id) const {
    return {name, test::bearer(test::token_for(state(), id))};
  }
  // at() throws on a table number that was not read from the floor, which ends the day there
  // instead of sending a request with an empty id.
  std::string table(const std::string& number) const { return tables.at(number)["id"]; }
  // Names are looked up as the menu last gave them, and an unknown one throws. A dish created
  // since the last read_floor_and_menu() is not found yet.
  std::string dish(const std::string& name) const { return dishes.at(name); }

  // The kitchen takes an order from "sent" to "ready".
  void cook(const std::string& order) {
    // The order must have been sent already: guests(), takeaway() and delivery() post its send
    // step just before they call this. dine_in() goes through the kitchen by hand instead, because
    // it marks the lines ready one by one.
    post(chef, "/api/kitchen/orders/:id/accept", {order});
    post(chef, "/api/kitchen/orders/:id/start", {order});
    post(chef, "/api/kitchen/orders/:id/ready", {order});
  }

  // Both maps are emptied first, so ids of rows that have gone do not linger. It runs again after
  // each section that changes the floor or the menu, and its two reads are steps of the day like
  // the others.
  void read_floor_and_menu() {
    tables.clear();
    // The whole row is kept, not just the id, because guests() also needs the table's qr_token.
    for (const auto& row : get(admin, "/api/tables")) tables[row["number"]] = row;
    dishes.clear();
    for (const auto& category : get(admin, "/api/menu")) {
      // The name is the key: of two dishes with the same name, the one read last would win.
      for (const auto& item : category["items"]) dishes[item["name"]] = item["id"];
    }
  }

  // Until the login succeeds the caller carries no credentials. From then on the administrator's
  // session token serves, both for the requests and for the staff stream, and the demo data
  // supplies the accounts that the other staff callers are made from.
  void first_run() {
    day.note("first run");
    const Caller nobody{"personne", {}};
    post(nobody, "/api/setup/restore-cloud", {}, json{{"email", "patron@resto.mg"}}, 400);
    post(nobody, "/api/onboarding/send-verification", {}, json{{"email", "patron@resto.mg"}});
    // The code is read from the captured log, which is why the capture must be running before the
    // request above. It differs from run to run, so it gets a fixed name in the transcript before
    // the next steps send it.
    const auto code = test::logged_code(log, "patron@resto.mg");
    day.transcript().name_value(code, "verification code");
    // The letter at the end keeps this from matching a code made of digits by chance, so the
    // refusal holds on each run.
    post(nobody, "/api/onboarding/verify-code", {}, json{{"email", "patron@resto.mg"}, {"code", "000000x"}}, 400);
    post(nobody, "/api/onboarding/verify-code", {}, json{{"email", "patron@resto.mg"}, {"code", code}});
    const auto created = post(
        nobody, "/api/setup/create-admin", {},
        json{{"name", "Patron"}, {"username", "patron"}, {"password", "premier-jour"}, {"email", "patron@resto.mg"}});
    admin_id = created["user"]["id"];
    post(nobody, "/api/auth/login", {}, json{{"username", "patron"}, {"password", "mauvais-mot"}}, 401);
    const auto session =
        post(nobody, "/api/auth/login", {}, json{{"username", "patron"}, {"password", "premier-jour"}});
    // The token is the one from the login, not from the reply that created the account, so the
    // rest of the day rests on the login route working.
    admin = {"patron", test::bearer(session["token"])};
    // The staff stream opens as soon as there is a token for it, ahead of the set-up steps and the
    // whole service.
    day.watch_staff(session["token"]);

    post(admin, "/api/setup/start");
    post(admin, "/api/setup/step", {}, json{{"step", 1}});
    const auto demo = post(admin, "/api/setup/demo-data");
    // emplace keeps the first account listed for a role and ignores later ones. The day needs the
    // roles "gerant", "chef_cuisine", "chef_service" and "serveur" here, all looked up with at().
    for (const auto& account : demo["demo_accounts"]) accounts.emplace(account["role"], account["id"]);
    // Loading the demo data a second time must be refused, or its rows would be there twice.
    post(admin, "/api/setup/demo-data", {}, std::nullopt, 400);
    post(admin, "/api/setup/step", {}, json{{"step", 2}});
    // The account ids read above are used for the rest of the day, so this reset has to leave the
    // demo accounts in place.
    post(admin, "/api/setup/reset");
    post(admin, "/api/setup/generate-tables", {},
         json{{"zone_name", "Jardin"}, {"count", 2}, {"prefix", "J"}, {"seats", 2}});
    post(admin, "/api/setup/complete");
    post(admin, "/api/dashboard/profile", {}, json{{"profile", "RESTAURANT"}, {"custom_activities", {"traiteur"}}});
    post(admin, "/api/dashboard/profile", {}, json{{"profile", "PIZZERIA"}}, 400);
    // The log of the set-up is cleared once, so that the rest of the day's rows stay.
    del(admin, "/api/activity");
    // The floor is read after both the demo data and the generated tables, so the map holds the
    // two sets.
    read_floor_and_menu();

    // These three need the demo accounts filled in above. The waiter is not among them: dine_in()
    // makes that caller itself.
    gerant = staff("gerant", accounts.at("gerant"));
    chef = staff("chef", accounts.at("chef_cuisine"));
    service = staff("chef de salle", accounts.at("chef_service"));
  }

  // The administrator creates the two accounts the demo data is not used for, the second cashier
  // and the courier, and the cashier then signs in by PIN. Permissions are set before that login.
  void staff_and_settings() {
    day.note("staff and settings");
    const auto account =
        post(admin, "/api/users", {}, json{{"name", "Caisse Deux"}, {"role", "caissier"}, {"pin", "24681357"}});
    cashier_id = account["id"];
    // No PIN or password is given for the courier. delivery() acts for this account through
    // staff(), which needs just the id.
    livreur_id =
        post(admin, "/api/users", {}, json{{"name", "Tiana"}, {"role", "livreur"}, {"username", "tiana"}})["id"];
    post(admin, "/api/users", {}, json{{"name", "Intrus"}, {"role", "pilote"}}, 400);
    patch(admin, "/api/users/:id", {cashier_id}, json{{"name", "Caisse Deux bis"}});
    patch(admin, "/api/users/:id", {kUnknownId}, json{{"name", "x"}}, 404);
    post(admin, "/api/users/:id/permissions", {cashier_id},
         json{{"permission_key", "orders.discount"}, {"allowed", true}});
    const auto pin_session =
        post({"personne", {}}, "/api/auth/pin-login", {}, json{{"user_id", cashier_id}, {"pin", "24681357"}});
    // From here on the cashier acts with a session opened by PIN. at() throws if the reply has no
    // token, so the fault shows here and not at the first payment.
    cashier = {"caissier", test::bearer(pin_session.at("token").get<std::string>())};
    // The wrong PIN comes after the good login, and the day goes on with the token taken above, so
    // a failed attempt must not end the open session.
    post({"personne", {}}, "/api/auth/pin-login", {}, json{{"user_id", cashier_id}, {"pin", "11111111"}}, 401);

    // Three groups of settings go in one body. The kiosk is enabled here, well before kiosk()
    // opens its first session.
    post(admin, "/api/settings", {},
         json{{"kiosk", {{"general", {{"enabled", true}}}}},
              {"invoicing", {{"prefix", "FAC"}}},
              {"restaurant", {{"name", "Chez Patron"}}}});
    const auto regenerated = post(admin, "/api/auth/recovery/regenerate");
    // A made-up code is refused first. The next step sends the one the regeneration has just
    // returned, which shows that a failed attempt does not spend it.
    post({"personne", {}}, "/api/auth/recovery/local", {}, json{{"code", "AAAAAA-BBBBBB-CCCCCC-DDDDDD"}}, 400);
    post({"personne", {}}, "/api/auth/recovery/local", {}, json{{"code", regenerated["code"]}});
  }

  // The section leaves one dish with one option and one recipe line, and one stock item, for later
  // sections. The other things it creates are there to be deleted again, so that the removal
  // routes are called too.
  void menu_and_stock() {
    day.note("menu and stock");
    const auto category = post(gerant, "/api/menu/categories", {}, json{{"name", "Specialites"}});
    const auto item = post(gerant, "/api/menu/items", {},
                           json{{"category_id", category["id"]},
                                {"name", "Zebu grille"},
                                {"price", 18000},
                                {"prep_time_minutes", 20},
                                {"quantity_available", 10}});
    zebu = item["id"];
    // The body has the same fields as that of "Plat retire" further down, which is accepted at
    // 5000. The price of 2e9 is what gets it refused.
    post(gerant, "/api/menu/items", {}, json{{"category_id", category["id"]}, {"name", "Cher"}, {"price", 2e9}}, 400);
    patch(gerant, "/api/menu/items/:id", {zebu}, json{{"price", 19000}, {"allergens", "aucun"}});
    patch(gerant, "/api/menu/items/:id", {kUnknownId}, json{{"price", 1}}, 404);
    post(gerant, "/api/menu/items/:id/options", {zebu},
         json{{"name", "Sauce poivre"}, {"option_type", "sauce"}, {"price_delta", 1500}});
    // This second option exists to be deleted. "Sauce poivre" stays on the dish.
    const auto spare =
        post(gerant, "/api/menu/items/:id/options", {zebu}, json{{"name", "Bien cuit"}, {"option_type", "cuisson"}});
    del(gerant, "/api/menu/items/:id/options/:option_id", {zebu, spare["id"]});
    const auto photo = post(gerant, "/api/menu/items/:id/photos", {zebu}, json{{"photo_path", "zebu.jpg"}});
    del(gerant, "/api/menu/items/:id/photos/:photo_id", {zebu, photo["id"]});

    const auto meat = post(gerant, "/api/stock/items", {},
                           json{{"name", "Viande de zebu"},
                                {"category", "viande"},
                                {"unit", "kg"},
                                {"quantity", 12},
                                {"min_threshold", 4},
                                {"purchase_price", 22000},
                                {"mode", "ingredient"}});
    // The meat is used again in the recipe, in the loss and inventory of stock_counts() and in the
    // supplier's purchase, so its id is kept.
    meat_id = meat["id"];
    patch(gerant, "/api/stock/items/:id", {meat_id}, json{{"min_threshold", 5}, {"supplier", "Boucherie"}});
    post(gerant, "/api/stock/items/:id/movements", {meat_id},
         json{{"movement_type", "entree"}, {"quantity", 3}, {"reason", "livraison du matin"}});
    // An unknown movement type must be refused before it touches the quantity.
    post(gerant, "/api/stock/items/:id/movements", {meat_id}, json{{"movement_type", "vol"}, {"quantity", 1}}, 400);
    // At 0.3 per dish, the two portions that dine_in() orders stand for 0.6 of meat.
    post(gerant, "/api/menu/items/:id/recipe", {zebu}, json{{"stock_item_id", meat_id}, {"quantity_per_unit", 0.3}});
    const auto salt = post(gerant, "/api/stock/items", {}, json{{"name", "Sel"}, {"quantity", 2}});
    post(gerant, "/api/menu/items/:id/recipe", {zebu},
         json{{"stock_item_id", salt["id"]}, {"quantity_per_unit", 0.01}});
    // The recipe line goes before the stock item it refers to, so the item is no longer part of a
    // recipe when it is deleted.
    del(gerant, "/api/menu/items/:id/recipe/:stock_item_id", {zebu, salt["id"]});
    del(gerant, "/api/stock/items/:id", {salt["id"]});

    post(gerant, "/api/menu/daily/activate", {},
         json{{"menu_item_id", zebu}, {"quantity_initial", 8}, {"special_price", 17000}});
    // The daily offer at 17000 is withdrawn before the day's first order, so none of the orders is
    // taken while it runs.
    del(gerant, "/api/menu/daily/:menu_item_id", {zebu});
    const auto gone = post(gerant, "/api/menu/items", {},
                           json{{"category_id", category["id"]}, {"name", "Plat retire"}, {"price", 5000}});
    del(gerant, "/api/menu/items/:id", {gone["id"]});
    // The menu is read again after the new dish has come and the withdrawn one has gone.
    read_floor_and_menu();
  }

  // The zone and its table live and die within this section. What lasts is the cash session.
  void floor() {
    day.note("floor");
    const auto zone =
        post(service, "/api/zones", {}, json{{"name", "Mezzanine"}, {"floor_level", 1}, {"floor_label", "1er etage"}});
    patch(service, "/api/zones/:id", {zone["id"]}, json{{"name", "Mezzanine haute"}});
    // A name made of blanks counts as no name and is refused, so the zone keeps the one given just
    // before.
    patch(service, "/api/zones/:id", {zone["id"]}, json{{"name", "  "}}, 400);
    const auto added = post(service, "/api/tables", {}, json{{"zone_id", zone["id"]}, {"number", "M1"}, {"seats", 6}});
    patch(service, "/api/tables/:id", {added["id"]}, json{{"seats", 8}, {"server_id", accounts.at("serveur")}});
    post(service, "/api/tables/:id/regenerate-qr", {added["id"]});
    // A zone that still has a table cannot be deleted. The same call succeeds two lines down, once
    // the table is gone, so the order of the three deletions matters.
    del(service, "/api/zones/:id", {zone["id"]}, 400);
    del(service, "/api/tables/:id", {added["id"]});
    del(service, "/api/zones/:id", {zone["id"]});
    // The cash session has to be open before the payments that follow. Its opening amount of 50000
    // is there from the start of the takings that closure() later declares.
    post(gerant, "/api/cash-sessions/open", {}, json{{"opening_amount", 50000}});
    read_floor_and_menu();
  }

  // One order goes through its whole life here: changed while it is new, sent, cooked line by
  // line, served, billed and paid. Refusals are placed between the steps, each at the stage where
  // the action is too early or too late.
  void dine_in() {
    day.note("an order at a table, from the waiter to the cash desk");
    const auto waiter = staff("serveur", accounts.at("serveur"));
    const auto order = post(waiter, "/api/orders", {},
                            json{{"table_id", table("T01")},
                                 {"source", "serveur"},
                                 {"items", {line(zebu, 2), line(dish("Riz cantonais"), 2)}},
                                 {"notes_client", "sans piment"}});
    const std::string id = order["id"];
    // The order has just been created, so a payment on it is too early. The cash desk can take
    // money further down, once the bill has been asked for.
    post(cashier, "/api/payments", {}, json{{"order_id", id}, {"method", "especes"}, {"amount", 1000}}, 400);
    auto with_line =
        post(waiter, "/api/orders/:id/items", {id}, json{{"menu_item_id", dish("Jus naturel")}, {"quantity", 1}});
    // The reply is the whole order, and the line just added is taken to be its last. The same
    // holds for the water below. Were the lines listed in another order, the wrong one would be
    // changed or removed.
    const std::string juice = with_line["items"].back()["id"];
    patch(waiter, "/api/orders/:id/items/:item_id", {id, juice}, json{{"quantity", 3}});
    const auto water =
        post(waiter, "/api/orders/:id/items", {id}, json{{"menu_item_id", dish("Eau minerale")}, {"quantity", 1}});
    del(waiter, "/api/orders/:id/items/:item_id", {id, water["items"].back()["id"]});
    patch(waiter, "/api/orders/:id", {id}, json{{"notes_kitchen", "table pressee"}});
    post(waiter, "/api/orders/:id/send", {id});
    // An order is sent once; the second attempt is refused.
    post(waiter, "/api/orders/:id/send", {id}, std::nullopt, 400);
    post(chef, "/api/kitchen/orders/:id/accept", {id});
    // Once the kitchen has accepted the order, the waiter can no longer add lines to it. The two
    // additions above worked because the order had not been sent yet.
    post(waiter, "/api/orders/:id/items", {id}, json{{"menu_item_id", dish("Eau minerale")}, {"quantity", 1}}, 400);
    post(chef, "/api/kitchen/orders/:id/add-time", {id}, json{{"minutes", 10}});
    post(chef, "/api/kitchen/orders/:id/toggle-priority", {id});
    post(chef, "/api/kitchen/orders/:id/call-server", {id});
    const auto calls = get(waiter, "/api/server-calls");
    // The kitchen's call just above gives the list an entry to answer, so this step must follow
    // it.
    patch(waiter, "/api/server-calls/:id", {calls[0]["id"]}, json{{"status", "traite"}});
    const auto started = post(chef, "/api/kitchen/orders/:id/start", {id});
    // Each line is marked ready on its own and the order as a whole is not, unlike in cook(). The
    // serving step below succeeds only if the lines together are enough to make the order ready.
    for (const auto& item : started["items"]) {
      post(chef, "/api/kitchen/items/:item_id/ready", {item["id"]});
    }
    post(waiter, "/api/orders/:id/serve", {id});
    const auto billed = post(waiter, "/api/orders/:id/request-bill", {id});
    // The total is taken from the reply and not worked out here, so a changed price shows in the
    // transcript without breaking the payment steps.
    const double total = billed["total"];
    const auto partial =
        post(cashier, "/api/payments", {},
             json{{"order_id", id}, {"method", "carte"}, {"amount", 10000}, {"idempotency_key", "carte-1"}});
    // The same key is sent again, as a till does when it got no answer, and must not count as a
    // second payment. The void below takes back one payment of 10000, and the cash payment then
    // covers the full total. Had the repeat been booked, 10000 too much would stand on the order.
    post(cashier, "/api/payments", {},
         json{{"order_id", id}, {"method", "carte"}, {"amount", 10000}, {"idempotency_key", "carte-1"}});
    post(gerant, "/api/payments/:id/void", {partial["id"]}, json{{"reason", "erreur de terminal"}});
    // A payment that has been voided cannot be voided again.
    post(gerant, "/api/payments/:id/void", {partial["id"]}, json{{"reason", "encore"}}, 400);
    // The guest hands over 5000 more than the total, so that change is due. The amount booked is
    // the total, not the sum received.
    post(cashier, "/api/payments", {},
         json{{"order_id", id}, {"method", "especes"}, {"amount", total}, {"received_amount", total + 5000}});
    // Kept for loyalty_and_feedback(), invoices() and printers(), which need an order that has
    // been paid.
    dine_in_order = id;
    // The dish reported as run out is not on this order, and no later step orders it, so the
    // shortage does not disturb the rest of the day.
    post(chef, "/api/kitchen/orders/:id/rupture", {id},
         json{{"menu_item_id", dish("Dessert maison")}, {"message", "plus de dessert"}});
  }

  // Two orders become one, one line is split off again, and that new order is moved and cancelled.
  // What remains of the first order at T04 gets no further step, so it is still there when the day
  // is closed.
  void moves() {
    day.note("merges, splits, transfers and a cancellation");
    const auto first =
        post(service, "/api/orders", {},
             json{{"table_id", table("T04")}, {"source", "serveur"}, {"items", {line(dish("Brochettes"), 2)}}});
    const auto second = post(service, "/api/orders", {},
                             json{{"table_id", table("T05")},
                                  {"source", "serveur"},
                                  {"items", {line(dish("Porc mijote"), 1), line(dish("Eau minerale"), 2)}}});
    // Merging an order into itself is refused. It is tried first, while the order still has just
    // its own line.
    post(service, "/api/orders/:id/merge", {first["id"]}, json{{"source_order_id", first["id"]}}, 400);
    const auto merged = post(service, "/api/orders/:id/merge", {first["id"]}, json{{"source_order_id", second["id"]}});
    // The merged reply holds the lines of both orders, and its last one goes to the new order. One
    // id still has to be sent as an array, hence the braces.
    const auto split =
        post(service, "/api/orders/:id/split", {first["id"]}, json{{"item_ids", {merged["items"].back()["id"]}}});
    post(service, "/api/orders/:id/transfer-table", {split["id"]}, json{{"table_id", table("T02")}}, 400);
    post(service, "/api/orders/:id/transfer-table", {split["id"]}, json{{"table_id", table("T06")}});
    post(service, "/api/orders/:id/cancel", {split["id"]}, json{{"reason", "client parti"}});
    // The second cancellation comes from the manager, so the refusal is about the order already
    // being cancelled and not about the caller's rights.
    post(gerant, "/api/orders/:id/cancel", {split["id"]}, json{{"reason", "encore"}}, 400);
    post(service, "/api/orders/:id/send", {kUnknownId}, std::nullopt, 404);
  }

  // The phone without credentials and the guest with a token are two callers on purpose. Scanning,
  // entering a code and leaving feedback need no token, while the guest's own orders and calls
  // carry the one the scan returned.
  void guests() {
    day.note("guests at a table, from the QR code");
    const Caller phone{"telephone", {}};
    const auto table_id = table("T07");
    const std::string qr = tables.at("T07")["qr_token"];
    // The reply carries the join code which a guest must enter before ordering. It is the staff
    // who see it here, not the scan.
    const auto service_row =
        post(service, "/api/tables/:id/open-service", {table_id}, json{{"attach_mode", "code_required"}});
    const auto scanned = get(phone, "/api/client/table/:qr_token", {qr});
    const Caller guest{"client", {{"x-guest-token", scanned["guest_token"]}}};
    // The guest stream opens before the service is activated, so that it is listening from the
    // first order to the payment that ends it.
    day.watch_guest(scanned["guest_token"], table_id);
    // The token alone is not enough: while the join code has not been entered, an order is refused
    // with 409. After the activation below the same token may order.
    post(guest, "/api/orders", {}, json{{"source", "client_qr"}, {"items", {line(dish("Poulet coco"), 1)}}}, 409);
    post(phone, "/api/client/table/:qr_token/service/activate", {qr}, json{{"code", "0000x"}}, 400);
    post(phone, "/api/client/table/:qr_token/service/activate", {qr}, json{{"code", service_row["join_code"]}});
    const auto order =
        post(guest, "/api/orders", {},
             json{{"source", "client_qr"}, {"items", {line(dish("Poulet coco"), 2)}}, {"notes_client", "merci"}});
    const std::string id = order["id"];
    post(guest, "/api/orders/:id/items", {id}, json{{"menu_item_id", dish("Jus naturel")}, {"quantity", 2}});
    patch(guest, "/api/orders/:id", {id}, json{{"notes_client", "avec deux pailles"}});
    post(guest, "/api/orders/:id/send", {id});
    post(guest, "/api/server/call", {}, json{{"message", "de l'eau svp"}});
    // The session code from the scan brings a phone back to its session. It is not the join code
    // used above.
    post(phone, "/api/client/table/:qr_token/resume", {qr}, json{{"code", scanned["session_code"]}});
    post(phone, "/api/client/table/:qr_token/resume", {qr}, json{{"code", "999999x"}}, 400);
    cook(id);
    post(service, "/api/orders/:id/serve", {id});
    post(guest, "/api/orders/:id/request-bill", {id});
    // The staff read the order again for its total, since the bill was requested by the guest and
    // that reply is not kept.
    const double total = get(service, "/api/orders/:id", {id})["total"];
    post(cashier, "/api/payments", {}, json{{"order_id", id}, {"method", "mobile_money"}, {"amount", total}});
    // The full payment is what must end the guest stream, so this check belongs right after it.
    day.expect_guest_stream_closed();
    post(phone, "/api/client/feedback", {},
         json{{"order_id", id}, {"table_id", table_id}, {"rating", 5}, {"quality_rating", 4}, {"comment", "parfait"}});
    // An order takes one feedback; the second is refused.
    post(phone, "/api/client/feedback", {}, json{{"order_id", id}, {"rating", 3}}, 400);

    day.note("a table whose guests wait for the staff's approval");
    const auto approved = table("T08");
    // The other way to open a table: the staff approve it, with no code to enter. While it is
    // open, opening it again is refused even with another mode, and once it is closed it cannot be
    // closed again.
    post(service, "/api/tables/:id/open-service", {approved}, json{{"attach_mode", "staff_approval"}});
    post(service, "/api/tables/:id/open-service", {approved}, json{{"attach_mode", "automatic"}}, 400);
    post(service, "/api/tables/:id/approve-service", {approved});
    post(service, "/api/tables/:id/close-service", {approved});
    post(service, "/api/tables/:id/close-service", {approved}, std::nullopt, 400);
  }

  // Unlike at a table, the payment comes after the customer has collected the order.
  void takeaway() {
    day.note("takeaway");
    const auto order = post(cashier, "/api/takeaway/orders", {},
                            json{{"customer_name", "Rina"},
                                 {"customer_phone", "0341111111"},
                                 {"pickup_time", "12:30"},
                                 {"items", {line(dish("Nouilles sautees"), 2)}}});
    const std::string id = order["id"];
    patch(cashier, "/api/takeaway/orders/:id", {id}, json{{"pickup_time", "12:45"}});
    // Collection is refused while the order has not even been sent to the kitchen. The same call
    // succeeds after cook().
    post(cashier, "/api/takeaway/orders/:id/mark-picked-up", {id}, std::nullopt, 400);
    post(cashier, "/api/orders/:id/send", {id});
    cook(id);
    const auto picked = post(cashier, "/api/takeaway/orders/:id/mark-picked-up", {id});
    post(cashier, "/api/payments", {}, json{{"order_id", id}, {"method", "especes"}, {"amount", picked["total"]}});
  }

  // Three orders show the three ends of a delivery: delivered, failed and cancelled. They share
  // the zone and, for the first two, the driver set up first.
  void delivery() {
    day.note("delivery");
    const auto zone =
        post(gerant, "/api/delivery/zones", {}, json{{"name", "Centre"}, {"fee", 3000}, {"estimated_minutes", 25}});
    // The fee goes from 3000 to 3500 before any delivery order is taken, so the orders all come
    // after the change.
    patch(gerant, "/api/delivery/zones/:id", {zone["id"]}, json{{"fee", 3500}});
    const auto far = post(gerant, "/api/delivery/zones", {}, json{{"name", "Lointain"}, {"fee", 9000}});
    del(gerant, "/api/delivery/zones/:id", {far["id"]});
    // The driver is tied to the courier's account by user_id. The courier caller below signs in as
    // that same account when it reports on the deliveries.
    const auto driver =
        post(gerant, "/api/delivery/drivers", {},
             json{{"name", "Tiana"}, {"phone", "0342222222"}, {"vehicle", "moto"}, {"user_id", livreur_id}});
    patch(gerant, "/api/delivery/drivers/:id", {driver["id"]}, json{{"vehicle", "scooter"}});
    patch(gerant, "/api/delivery/drivers/:id", {driver["id"]}, json{{"status", "parti"}}, 400);
    const auto customer = post(service, "/api/delivery/customers", {},
                               json{{"phone", "0343333333"}, {"name", "Mamy"}, {"address", "Lot II A"}});
    patch(service, "/api/delivery/customers/:id", {customer["id"]},
          json{{"notes", "sonner deux fois"}, {"flagged", false}});

    // The three orders differ by phone and dish alone. The zone is captured by reference, so the
    // helper must stay within this method.
    const auto order_of = [&](const std::string& phone, const std::string& dish_name) {
      return post(service, "/api/delivery/orders", {},
                  json{{"customer_name", "Mamy"},
                       {"customer_phone", phone},
                       {"address", "Lot II A"},
                       {"delivery_zone_id", zone["id"]},
                       {"payment_method", "especes"},
                       {"items", {line(dish(dish_name), 1)}}});
    };
    // A phone number of one blank counts as missing, so no order is made.
    post(service, "/api/delivery/orders", {}, json{{"customer_name", "X"}, {"customer_phone", " "}, {"address", "y"}},
         400);
    const auto delivered = order_of("0343333333", "Brochettes");
    const std::string id = delivered["id"];
    patch(service, "/api/delivery/orders/:id", {id}, json{{"landmark", "pres de l'eglise"}});
    // An order with no driver that has not been cooked cannot leave. It can once the next steps
    // have assigned a driver and brought it to ready.
    post(service, "/api/delivery/orders/:id/mark-out", {id}, std::nullopt, 400);
    post(service, "/api/delivery/orders/:id/assign-driver", {id}, json{{"driver_id", driver["id"]}});
    post(service, "/api/orders/:id/send", {id});
    cook(id);
    const auto courier = staff("livreur", livreur_id);
    post(courier, "/api/delivery/orders/:id/mark-out", {id});
    post(courier, "/api/delivery/orders/:id/mark-delivered", {id});
    const double collected = get(service, "/api/delivery/orders/:id", {id})["delivery"]["amount_to_collect"];
    // The driver hands in 500 less than was due. With 20000 to collect, 19500 would be declared,
    // so the settlement has a shortfall to record.
    post(gerant, "/api/delivery/drivers/:id/settlement", {driver["id"]}, json{{"collected_amount", collected - 500}});

    const auto failed = order_of("0344444444", "Porc mijote");
    post(service, "/api/delivery/orders/:id/assign-driver", {failed["id"]}, json{{"driver_id", driver["id"]}});
    // This order was never sent to the kitchen: a delivery may fail as soon as it has a driver.
    // After that, the refused step below shows that no driver can be assigned to it any more.
    post(courier, "/api/delivery/orders/:id/mark-failed", {failed["id"]}, json{{"reason", "client absent"}});
    post(service, "/api/delivery/orders/:id/assign-driver", {failed["id"]}, json{{"driver_id", driver["id"]}}, 400);
    const auto cancelled = order_of("0343333333", "Riz cantonais");
    post(service, "/api/delivery/orders/:id/cancel", {cancelled["id"]}, json{{"reason", "doublon"}});
  }

  // The kiosk first works through an order at a table and a takeaway, and its device row is then
  // taken through its states. The device steps come last because they shut the kiosk out.
  void kiosk() {
    day.note("a self-service kiosk");
    const auto kiosk_row = post(gerant, "/api/devices/kiosks", {}, json{{"name", "Borne entree"}});
    const std::string kiosk_id = kiosk_row["id"];
    patch(gerant, "/api/devices/kiosks/:id", {kiosk_id}, json{{"name", "Borne de l'entree"}});
    const auto renewed = post(gerant, "/api/devices/kiosks/:id/renew-token", {kiosk_id});
    // The kiosk uses the renewed token, since the renewal replaces the one it was created with.
    const Caller borne{"borne", {{"x-kiosk-token", renewed["token"]}}};
    const auto session = post(borne, "/api/kiosk/sessions", {}, json{{"order_type", "dine_in"}});
    const std::string session_id = session["id"];
    post(borne, "/api/kiosk/sessions/:id/cart", {session_id}, json{{"guest_count", 2}, {"cart", {{"lignes", 1}}}});
    // An order to eat in cannot be confirmed while the session holds no table. The takeaway
    // session below confirms without a hold.
    post(borne, "/api/kiosk/sessions/:id/confirm-order", {session_id}, json{{"items", {line(dish("Brochettes"), 1)}}},
         400);
    const auto dropped = post(borne, "/api/kiosk/holds", {},
                              json{{"session_id", session_id}, {"table_id", table("T09")}, {"guest_count", 2}});
    post(borne, "/api/kiosk/holds/:id/cancel", {dropped["id"]});
    // A cancelled hold is gone, so cancelling it again answers 404. The session is then free to
    // hold another table, T10.
    post(borne, "/api/kiosk/holds/:id/cancel", {dropped["id"]}, std::nullopt, 404);
    post(borne, "/api/kiosk/holds", {},
         json{{"session_id", session_id}, {"table_id", table("T10")}, {"guest_count", 2}});
    post(borne, "/api/kiosk/sessions/:id/confirm-order", {session_id},
         json{{"items", {line(dish("Brochettes"), 1), line(dish("Jus naturel"), 2)}}});
    // The session ended with its confirmed order. Confirming again answers 410, so a double press
    // cannot make a second order.
    post(borne, "/api/kiosk/sessions/:id/confirm-order", {session_id}, json{{"items", {line(dish("Brochettes"), 1)}}},
         410);
    post(borne, "/api/kiosk/assistance", {}, json{{"step", "paiement"}});
    const auto away = post(borne, "/api/kiosk/sessions", {}, json{{"order_type", "takeaway"}});
    post(borne, "/api/kiosk/sessions/:id/confirm-order", {away["id"]}, json{{"items", {line(dish("Jus naturel"), 1)}}});
    // The kiosk puts a party on the waitlist itself. This has to come before it is disabled, as it
    // acts with its own token.
    post(borne, "/api/waitlist", {}, json{{"guest_name", "Famille Rabe"}, {"guest_count", 4}, {"phone", "0345555555"}});
    post(gerant, "/api/devices/kiosks/:id/disable", {kiosk_id});
    // The token is unchanged, so the 403 comes from the kiosk being disabled.
    post(borne, "/api/kiosk/sessions", {}, json{{"order_type", "takeaway"}}, 403);
    post(gerant, "/api/devices/kiosks/:id/enable", {kiosk_id});
    post(gerant, "/api/devices/kiosks/:id/block", {kiosk_id});
    post(gerant, "/api/devices/kiosks/:id/revoke", {kiosk_id});
    post(gerant, "/api/devices/kiosks/:id/revoke", {kUnknownId}, std::nullopt, 404);
  }

  // The first booking goes the whole way, from deposit to refund. The second is moved and
  // cancelled, and the third does not show up.
  void reservations() {
    day.note("reservations");
    // The blanks around the name are deliberate: the transcript shows what becomes of them.
    const auto booked = post(service, "/api/reservations", {},
                             json{{"client_name", "  M. Rakoto "},
                                  {"client_phone", "0346666666"},
                                  {"reservation_date", "2026-03-14"},
                                  {"reservation_time", "19:30"},
                                  {"guest_count", 4},
                                  {"deposit_amount", 10000}});
    const std::string id = booked["id"];
    patch(gerant, "/api/reservations/:id", {id},
          json{{"deposit_paid", true}, {"deposit_method", "especes"}, {"notes", "anniversaire"}});
    post(service, "/api/reservations/:id/confirm", {id});
    post(service, "/api/reservations/:id/assign-table", {id}, json{{"table_id", table("T11")}});
    // A table has been assigned, but an order can be made only once the guests have arrived. The
    // call succeeds after the arrival step.
    post(service, "/api/reservations/:id/create-order", {id}, std::nullopt, 400);
    post(service, "/api/reservations/:id/arrived", {id});
    post(service, "/api/reservations/:id/create-order", {id});
    post(service, "/api/reservations/:id/complete", {id});
    post(gerant, "/api/reservations/:id/refund-deposit", {id});
    // The deposit is paid back once; a second refund is refused.
    post(gerant, "/api/reservations/:id/refund-deposit", {id}, std::nullopt, 400);

    const auto later =
        post(service, "/api/reservations", {},
             json{{"client_name", "Mme Soa"}, {"reservation_date", "2026-03-15"}, {"reservation_time", "12:00"}});
    // The booking moves from the 15th at 12:00 to the 16th at 12:30 and keeps its id, so the
    // cancellation below applies to the new date.
    post(service, "/api/reservations/:id/report", {later["id"]},
         json{{"reservation_date", "2026-03-16"}, {"reservation_time", "12:30"}});
    post(service, "/api/reservations/:id/cancel", {later["id"]}, json{{"reason", "empechement"}});
    post(service, "/api/reservations/:id/confirm", {later["id"]}, std::nullopt, 400);
    const auto absent =
        post(service, "/api/reservations", {},
             json{{"client_name", "M. Absent"}, {"reservation_date", "2026-03-14"}, {"reservation_time", "09:00"}});
    post(service, "/api/reservations/:id/no-show", {absent["id"]});
  }

  // One party is seated and cannot be seated twice. The other is called and then marked absent.
  void waitlist() {
    day.note("the waitlist");
    const auto party = post(service, "/api/waitlist", {}, json{{"guest_name", "Famille Rasoa"}, {"guest_count", 3}});
    post(service, "/api/waitlist", {}, json{{"guest_count", 0}}, 400);
    post(service, "/api/waitlist/:id/assign-table", {party["id"]}, json{{"table_id", table("T12")}});
    post(service, "/api/waitlist/:id/confirm-seated", {party["id"]});
    post(service, "/api/waitlist/:id/confirm-seated", {party["id"]}, std::nullopt, 400);
    const auto called = post(service, "/api/waitlist", {}, json{{"guest_name", "M. Be"}, {"guest_count", 2}});
    patch(service, "/api/waitlist/:id/status", {called["id"]}, json{{"status", "called"}});
    post(service, "/api/waitlist/:id/absent", {called["id"]});
    patch(service, "/api/waitlist/:id/status", {kUnknownId}, json{{"status", "called"}}, 404);
  }

  // A loss is validated or deleted, and a count is validated or cancelled, so both ends of each
  // are covered.
  void stock_counts() {
    day.note("losses and an inventory count");
    const auto loss = post(chef, "/api/losses", {},
                           json{{"loss_type", "peremption"},
                                {"stock_item_id", meat_id},
                                {"label", "Zebu perime"},
                                {"quantity", 1},
                                {"reason", "chambre froide"}});
    post(service, "/api/losses/:id/validate", {loss["id"]});
    post(service, "/api/losses/:id/validate", {kUnknownId}, std::nullopt, 404);
    // This loss names no stock item and gives its cost directly. It is deleted without having been
    // validated.
    const auto broken =
        post(chef, "/api/losses", {}, json{{"loss_type", "casse"}, {"label", "Assiette"}, {"estimated_cost", 3000}});
    del(service, "/api/losses/:id", {broken["id"]});

    const auto count =
        post(gerant, "/api/inventories", {}, json{{"session_type", "journalier"}, {"notes", "fin de service"}});
    const std::string id = count["id"];
    const auto counted = get(gerant, "/api/inventories/:id", {id});
    for (const auto& item : counted["items"]) {
      // The name must be the one menu_and_stock() gave the item. If it changed there alone,
      // neither the count nor the refusal inside would run.
      if (item["item_name"] == "Viande de zebu") {
        // The count of 9 must differ from the stock the system expects, which began at 12 with 3
        // delivered. A line that is off needs a reason: the validation is refused here and passes
        // once the same count is sent again with one.
        patch(gerant, "/api/inventories/:id/items/:item_id", {id, item["id"]}, json{{"counted_quantity", 9}});
        post(gerant, "/api/inventories/:id/validate", {id}, std::nullopt, 400);
        patch(gerant, "/api/inventories/:id/items/:item_id", {id, item["id"]},
              json{{"counted_quantity", 9}, {"reason", "pesee"}});
      }
    }
    post(gerant, "/api/inventories/:id/validate", {id});
    post(gerant, "/api/inventories/:id/validate", {id}, std::nullopt, 400);
    // An empty object is enough to open a count, as the type and the notes may be left out.
    const auto dropped = post(gerant, "/api/inventories", {}, json::object());
    post(gerant, "/api/inventories/:id/cancel", {dropped["id"]});
  }

  void suppliers_and_expenses() {
    day.note("suppliers and expenses");
    const auto supplier = post(gerant, "/api/suppliers", {},
                               json{{"name", "Boucherie Centrale"}, {"category", "viande"}, {"phone", "0347777777"}});
    patch(gerant, "/api/suppliers/:id", {supplier["id"]}, json{{"contact_person", "Naina"}});
    // The two lines come to 5 x 21000 + 1 x 2000 = 107000. The second one names no stock item,
    // since a delivery charge adds nothing to the stock. The payment of 50000 below thus covers
    // part of it and leaves 57000.
    const auto purchase =
        post(gerant, "/api/supplier-purchases", {},
             json{{"supplier_id", supplier["id"]},
                  {"invoice_number", "BC-12"},
                  {"items",
                   {{{"stock_item_id", meat_id}, {"label", "Zebu"}, {"quantity", 5}, {"unit_price", 21000}},
                    {{"label", "Livraison"}, {"quantity", 1}, {"unit_price", 2000}}}}});
    post(gerant, "/api/supplier-purchases", {}, json{{"supplier_id", supplier["id"]}, {"items", json::array()}}, 400);
    post(gerant, "/api/supplier-payments", {}, json{{"purchase_id", purchase["purchase"]["id"]}, {"amount", 50000}});
    post(gerant, "/api/supplier-payments", {}, json{{"purchase_id", kUnknownId}, {"amount", 1}}, 404);
    // The supplier can be removed although a purchase refers to it and is not fully paid.
    del(gerant, "/api/suppliers/:id", {supplier["id"]});
    post(gerant, "/api/expenses", {}, json{{"category", "energie"}, {"label", "Charbon"}, {"amount", 15000}});
    // An expense of nothing is refused, so the amount has to be above zero.
    post(gerant, "/api/expenses", {}, json{{"category", "divers"}, {"label", "Rien"}, {"amount", 0}}, 400);
    const auto wrong =
        post(gerant, "/api/expenses", {}, json{{"category", "divers"}, {"label", "Doublon"}, {"amount", 1000}});
    del(gerant, "/api/expenses/:id", {wrong["id"]});
  }

  // Content goes into a playlist, the playlist onto a screen, and the screen through its states.
  // Extra rows are created to be deleted, and the promotions and suggestions follow on their own.
  void displays() {
    day.note("display screens, promotions and suggestions");
    const auto content = post(gerant, "/api/display-contents", {},
                              json{{"type", "text"}, {"title", "Bienvenue"}, {"text_message", "Menu du jour"}});
    // An image needs a file, unlike the text above and the list of ready orders below.
    post(gerant, "/api/display-contents", {}, json{{"type", "image"}, {"title", "Sans fichier"}}, 400);
    patch(gerant, "/api/display-contents/:id", {content["id"]}, json{{"duration_seconds", 20}});
    const auto spare =
        post(gerant, "/api/display-contents", {}, json{{"type", "commandes_pretes"}, {"title", "Pretes"}});
    const auto playlist = post(gerant, "/api/display-playlists", {}, json{{"name", "Midi"}});
    patch(gerant, "/api/display-playlists/:id", {playlist["id"]}, json{{"loop_mode", false}});
    const auto with_items =
        post(gerant, "/api/display-playlists/:id/items", {playlist["id"]}, json{{"content_id", content["id"]}});
    post(gerant, "/api/display-playlists/:id/items", {playlist["id"]}, json{{"content_id", spare["id"]}});
    patch(gerant, "/api/display-playlists/:id/items/:item_id", {playlist["id"], with_items["items"][0]["id"]},
          json{{"sort_order", 5}});
    // The sort order has just changed, so the playlist is read again. The item removed next is
    // whichever stands last now.
    const auto listed = get(gerant, "/api/display-playlists/:id", {playlist["id"]});
    del(gerant, "/api/display-playlists/:id/items/:item_id", {playlist["id"], listed["items"].back()["id"]});
    del(gerant, "/api/display-contents/:id", {spare["id"]});
    const auto other = post(gerant, "/api/display-playlists", {}, json{{"name", "Soir"}});
    del(gerant, "/api/display-playlists/:id", {other["id"]});

    // The braces make "monitors" an array holding one object, so the reply has a single detected
    // screen to work with at index 0.
    const auto screens = post(gerant, "/api/displays/detect", {},
                              json{{"monitors", {{{"monitor_name", "HDMI-1"}, {"label", "Salle"}}}}});
    const std::string screen = screens[0]["id"];
    patch(gerant, "/api/displays/:id", {screen}, json{{"playlist_id", playlist["id"]}, {"orientation", "portrait"}});
    patch(gerant, "/api/displays/:id", {screen}, json{{"orientation", "oblique"}}, 400);
    post(gerant, "/api/displays/:id/start", {screen});
    // The screen reports what it is showing without any credentials, so this route must stay open
    // to a caller with no token.
    post({"ecran", {}}, "/api/displays/:id/current-content", {screen}, json{{"content_id", content["id"]}});
    post(gerant, "/api/displays/:id/pause", {screen});
    post(gerant, "/api/displays/:id/resume", {screen});
    post(gerant, "/api/displays/:id/stop", {screen});
    post(gerant, "/api/displays/:id/stop", {kUnknownId}, std::nullopt, 404);
    del(gerant, "/api/displays/:id", {screen});

    const auto media =
        post(gerant, "/api/media", {}, json{{"title", "Happy hour"}, {"kind", "image"}, {"file_path", "promo.jpg"}});
    patch(gerant, "/api/media/:id", {media["id"]}, json{{"start_hour", 17}, {"end_hour", 19}});
    const auto old =
        post(gerant, "/api/media", {}, json{{"title", "Ancienne"}, {"kind", "video"}, {"file_path", "old.mp4"}});
    del(gerant, "/api/media/:id", {old["id"]});

    const auto suggestion = post(
        gerant, "/api/suggestions", {},
        json{{"source_menu_item_id", zebu}, {"suggested_menu_item_id", dish("Riz cantonais")}, {"promo_price", 5000}});
    // A dish cannot be suggested with itself.
    post(gerant, "/api/suggestions", {}, json{{"source_menu_item_id", zebu}, {"suggested_menu_item_id", zebu}}, 400);
    patch(gerant, "/api/suggestions/:id", {suggestion["id"]}, json{{"promo_price", 4500}});
    post({"telephone", {}}, "/api/suggestions/:id/accept", {suggestion["id"]}, json::object());
    const auto dropped = post(gerant, "/api/suggestions", {},
                              json{{"source_menu_item_id", zebu}, {"suggested_menu_item_id", dish("Jus naturel")}});
    del(gerant, "/api/suggestions/:id", {dropped["id"]});
  }

  void loyalty_and_feedback() {
    day.note("loyalty");
    const auto customer =
        post(cashier, "/api/loyalty/earn", {},
             json{{"phone", "0348888888"}, {"name", "Fara"}, {"order_id", dine_in_order}, {"amount", 45500}});
    patch(cashier, "/api/loyalty/customers/:id", {customer["id"]}, json{{"internal_notes", "aime le zebu"}});
    // The 45500 earned above must leave the customer with at least 30 points and fewer than 100:
    // this step is refused for lack of points and the next one succeeds. A new earning rate may
    // need new numbers here.
    post(cashier, "/api/loyalty/customers/:id/redeem", {customer["id"]}, json{{"points", 100}}, 400);
    post(cashier, "/api/loyalty/customers/:id/redeem", {customer["id"]},
         json{{"points", 30}, {"reason", "dessert offert"}});
  }

  // An invoice can be changed until it is issued. After that the same kind of change is refused,
  // and a credit note is the way to correct it.
  void invoices() {
    day.note("invoices");
    const auto invoice =
        post(gerant, "/api/invoices", {}, json{{"order_id", dine_in_order}, {"customer_name", "Societe Vola"}});
    patch(gerant, "/api/invoices/:id", {invoice["id"]}, json{{"customer_nif", "NIF-42"}});
    post(gerant, "/api/invoices/:id/issue", {invoice["id"]});
    patch(gerant, "/api/invoices/:id", {invoice["id"]}, json{{"customer_nif", "NIF-43"}}, 400);
    const auto credit = post(gerant, "/api/invoices/:id/credit-note", {invoice["id"]});
    // The one cancelled is the credit note, not the invoice it was made from. Cancelling it a
    // second time is refused.
    post(gerant, "/api/invoices/:id/cancel", {credit["id"]}, json{{"reason", "avoir inutile"}});
    post(gerant, "/api/invoices/:id/cancel", {credit["id"]}, json{{"reason", "encore"}}, 400);
    post(gerant, "/api/invoices", {}, json{{"order_id", kUnknownId}}, 404);
  }

  void printers() {
    day.note("printers");
    // The printer row points at the stub's own port on this machine, so the tickets travel over a
    // real network connection and can be recorded.
    const auto printer_row = post(gerant, "/api/printers", {},
                                  json{{"name", "Caisse"},
                                       {"type", "caisse"},
                                       {"connection_type", "network"},
                                       {"ip_address", "127.0.0.1"},
                                       {"port", printer.port()}});
    const std::string id = printer_row["id"];
    patch(gerant, "/api/printers/:id", {id}, json{{"is_default", true}, {"assigned_module", "caisse"}});
    post(gerant, "/api/printers/:id/test", {id});
    // The number follows the prints so far: one after the test page, two after the ticket below.
    // Each is recorded before another print is requested, which keeps the tickets in a fixed order
    // in the transcript.
    day.record_tickets(1);
    post(cashier, "/api/print/jobs", {},
         json{{"printer_id", id},
              {"document_type", "ticket"},
              {"order_id", dine_in_order},
              {"raw_text", "Table T01\nTotal\n"}});
    day.record_tickets(2);
    post(cashier, "/api/print/jobs", {}, json{{"printer_id", kUnknownId}, {"document_type", "ticket"}}, 404);
    const auto spare = post(gerant, "/api/printers", {}, json{{"name", "Bar"}, {"type", "bar"}});
    del(gerant, "/api/printers/:id", {spare["id"]});
  }

  // A request with its own user agent gives the tracker a device to notice. That device is then
  // found again by this text and managed by the manager.
  void devices_and_alerts() {
    day.note("devices and alerts");
    const Caller tablet{"tablette", {{"user-agent", "Tablette de salle"}}};
    get(tablet, "/api/health");
    day.note("the device tracker writes what it noted");
    // The sightings noted in memory are written to the database by a direct call, so the list read
    // next holds the tablet without waiting on a background task.
    devices::write_sightings(*state().device_sightings, *state().new_devices, *state().pool);
    std::string tablet_id;
    for (const auto& device : get(gerant, "/api/devices")) {
      if (device["user_agent"] == "Tablette de salle") tablet_id = device["id"];
    }
    patch(gerant, "/api/devices/:id", {tablet_id}, json{{"device_name", "Tablette 1"}, {"is_trusted", true}});
    post(gerant, "/api/devices/:id/assign-role", {tablet_id}, json{{"role", "salle"}});
    post(gerant, "/api/devices/:id/block", {tablet_id});
    post(gerant, "/api/devices/:id/authorize", {tablet_id});
    post(gerant, "/api/devices/:id/block", {kUnknownId}, std::nullopt, 404);

    day.note("the alerts scan runs");
    // The scan is run by hand at a fixed point of the day, so its alerts come at the same place in
    // each run.
    alerts::scan_alerts(engine_env(state()));
    const auto alerts = get(gerant, "/api/alerts");
    // The first alert is marked as read if there is one. Should the scan find nothing, this step
    // is left out and the transcript differs. The refusal below still calls the route.
    if (!alerts.empty()) patch(gerant, "/api/alerts/:id", {alerts[0]["id"]}, json{{"status", "lue"}});
    patch(gerant, "/api/alerts/:id", {kUnknownId}, json{{"status", "lue"}}, 404);
  }

  void hosted_service() {
    day.note("the maker's hosted service answers");
    // The stub's address has to be in the server's data directory, and its answers registered,
    // before the first step that reaches for the service.
    hosted.configure(server.data_dir());
    hosted.on("/functions/v1/request-password-reset-email", {200, R"({"ok":true})"});
    hosted.on("/rest/v1/rpc/verify_support_reset_code", {200, R"("ok")"});
    hosted.on("/rest/v1/rpc/confirm_support_reset_recent", {200, "true"});
    hosted.on("/functions/v1/check-update", {200, R"({"latestVersion":"9.9.9","updateAvailable":true})"});
    const Caller nobody{"personne", {}};
    post(nobody, "/api/auth/recovery/support/request");
    post(nobody, "/api/auth/recovery/support/verify", {}, json{{"code", "ZEL-RST-ABC123"}});
    // The password is too short and is refused. The same code is then accepted with a longer one,
    // so the refused attempt must not use it up.
    post(nobody, "/api/auth/recovery/support/apply", {}, json{{"code", "ZEL-RST-ABC123"}, {"new_password", "court"}},
         400);
    post(nobody, "/api/auth/recovery/support/apply", {},
         json{{"code", "ZEL-RST-ABC123"}, {"new_password", "nouveau-depart"}});
    // The administrator still acts with the token from first_run(), which must therefore outlast
    // the password reset above.
    post(admin, "/api/updates/check");
    post(admin, "/api/updates/prepare-manual");
  }

  void closure() {
    day.note("the day's closure");
    const auto preview = get(gerant, "/api/day-closure/preview");
    // The cash declared is the figure the preview expects, so the day closes without a difference.
    // The preview must be read after all the cash movements, which is why this section comes last.
    post(gerant, "/api/day-closure/close", {}, json{{"cash_declared", preview["cash_theoretical"]}});
    post(gerant, "/api/day-closure/close", {}, json{{"cash_declared", 0}}, 500);
  }

  // Members are built from top to bottom, and the order matters. The time zone and the log capture
  // are in place before the server starts, the server needs the clock, and the recorder needs the
  // server, the clock and the printer. They are destroyed in reverse, so the recorder goes before
  // what it refers to.
  test::LocalZone utc{"UTC"};
  test::LogCapture log;
  test::PrinterStub printer;
  test::HostedStub hosted;
  std::shared_ptr<test::FixedClock> clock;
  test::TestServer server;
  test::DayRecorder day;

  // These stay empty until a section fills them: the first four in first_run(), the cashier in
  // staff_and_settings(). A step moved ahead of that would act without credentials.
  Caller admin, gerant, chef, service, cashier;
  std::string admin_id, cashier_id, livreur_id;
  std::map<std::string, std::string> accounts;  // demo accounts by role
  std::map<std::string, json> tables;           // the floor by table number
  std::map<std::string, std::string> dishes;    // dish ids by name
  // The first two are set by menu_and_stock(), the last by dine_in(), and several later sections
  // read them.
  std::string zebu, meat_id, dine_in_order;
};

// The day runs once for the suite's two tests.
class ScriptedDay : public ::testing::Test {
 protected:
  // What the two tests need from the day, held as copies, so that the server and its stubs can be
  // gone before the tests run. Both sets use the same pair of method and route pattern, which lets
  // them be compared directly.
  struct Run {
    std::string transcript;
    std::set<test::Endpoint> called;
    std::set<test::Endpoint> writing;
  };

  static void SetUpTestSuite() {
    RestaurantDay day;
    try {
      day.run();
    } catch (...) {
      // What the day did up to the fault tells where it stopped.
      std::ofstream(kNewTranscript) << day.recorder().transcript().text();
      // Thrown on so that the test run reports the fault. run_ has not been set on this path, and
      // the tests read it without a check.
      throw;
    }
    run_ = std::make_unique<Run>();
    run_->transcript = day.recorder().transcript().text();
    run_->called = day.recorder().called();
    // The routes are listed from a router built on the day's own state, so a new route is included
    // without anyone adding it here. It must happen while the day still exists.
    const auto router = api::build_router(day.state());
    for (const auto& route : router.routes()) {
      // Any method other than GET and HEAD counts as writing.
      if (route.method != "GET" && route.method != "HEAD") run_->writing.insert({route.method, route.pattern});
    }
  }
  static void TearDownTestSuite() { run_.reset(); }

  static inline std::unique_ptr<Run> run_;
};

TEST_F(ScriptedDay, ADayOfServiceAnswersAsTheKeptTranscriptSays) {
  std::ifstream kept(kKeptTranscript);
  std::stringstream expected;
  expected << kept.rdbuf();
  const auto want = transcript_lines(expected.str());
  const auto got = transcript_lines(run_->transcript);
  if (want == got) return;
  std::ofstream(kNewTranscript) << run_->transcript;
  std::size_t first = 0;
  while (first < want.size() && first < got.size() && want[first] == got[first]) ++first;
  // The first few lines that differ, each kept line beside the new one.
  std::string shown;
  // Lines are compared by position, and at most five differing ones are shown. One inserted line
  // shifts all that follow, so the lines listed after it may be old ones that moved.
  for (std::size_t i = first, listed = 0; i < std::max(want.size(), got.size()) && listed < 5; ++i) {
    // The shorter text has run out when the pointer is null, and "(none)" is shown in its place.
    const auto* kept_line = i < want.size() ? &want[i] : nullptr;
    const auto* new_line = i < got.size() ? &got[i] : nullptr;
    if (kept_line && new_line && *kept_line == *new_line) continue;
    ++listed;
    shown += "line " + std::to_string(i + 1) + "\n  kept: " + (kept_line ? *kept_line : "(none)") +
             "\n  now:  " + (new_line ? *new_line : "(none)") + "\n";
  }
  ADD_FAILURE() << "the day differs from " << kKeptTranscript << " from line " << first + 1
                << "; the new transcript is " << kNewTranscript << " (scripts/update-scripted-day copies it over)\n"
                << shown;
}

// Every route that writes is in the day, but those it cannot call, each with its reason.
TEST_F(ScriptedDay, TheDayCallsEveryWritingRoute) {
  // Coverage goes by route pattern, so one call to "/api/zones/:id" with any id is enough for that
  // method. A new writing route fails here until the day calls it or the list of exceptions gives
  // a reason.
  for (const auto& endpoint : run_->writing) {
    EXPECT_TRUE(run_->called.count(endpoint) || kWritesNotInTheDay.count(endpoint))
        << "the day never calls " << endpoint.first << " " << endpoint.second;
  }
  // The list of exceptions is checked as well: an entry whose route has gone, or which the day has
  // come to call, fails and has to be taken out.
  for (const auto& [endpoint, why] : kWritesNotInTheDay) {
    EXPECT_TRUE(run_->writing.count(endpoint)) << endpoint.first << " " << endpoint.second << " is no writing route";
    EXPECT_FALSE(run_->called.count(endpoint)) << endpoint.first << " " << endpoint.second << " is called: " << why;
  }
}

}  // namespace
}  // namespace zel
