#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "db/open.hpp"
#include "db/statement.hpp"
#include "seed/demo_data.hpp"
#include "support/server_fixture.hpp"
#include "support/staff.hpp"
#include "support/temp_dir.hpp"

namespace zel {
namespace {

using nlohmann::json;

const std::string kRefusal =
    json({{"error",
           "un restaurant est deja configure \u2014 les donnees de demonstration ne peuvent etre generees "
           "que sur une installation vierge"}})
        .dump();

class DemoData : public test::ServerFixture {
 protected:
  std::string rows(const std::string& sql) { return sql_text("SELECT group_concat(line, ' | ') FROM (" + sql + ")"); }
  std::string all_rows() {
    return sql_text(
        "SELECT (SELECT COUNT(*) FROM restaurants) + (SELECT COUNT(*) FROM users) + (SELECT COUNT(*) FROM table_zones)"
        " + (SELECT COUNT(*) FROM restaurant_tables) + (SELECT COUNT(*) FROM menu_categories)"
        " + (SELECT COUNT(*) FROM menu_items) + (SELECT COUNT(*) FROM daily_menu) + (SELECT COUNT(*) FROM stock_items)"
        " + (SELECT COUNT(*) FROM orders) + (SELECT COUNT(*) FROM order_items) + (SELECT COUNT(*) FROM payments)"
        " + (SELECT COUNT(*) FROM app_settings)");
  }
  test::HttpResponse load(const test::HeaderList& headers) {
    return client.send_json("POST", "/api/setup/demo-data", std::string("{}"), headers);
  }

  std::string admin_id = test::add_staff(state(), {.name = "Patron", .role = "admin", .username = "patron"});
  test::HeaderList admin = test::bearer(test::token_for(state(), admin_id));
};

TEST_F(DemoData, AccountsAreReturnedOnceAndSignIn) {
  const auto r = load(admin);
  ASSERT_EQ(r.status, 200u) << r.body;
  const auto reply = r.json();
  EXPECT_EQ(r.body.rfind(R"({"ok":true,"demo_accounts":[)", 0), 0u);
  const auto& accounts = reply["demo_accounts"];
  ASSERT_EQ(accounts.size(), 5u);
  const std::vector<std::pair<std::string, std::string>> expected = {{"Gerant", "gerant"},
                                                                     {"Chef Cuisine", "chef_cuisine"},
                                                                     {"Chef de Service", "chef_service"},
                                                                     {"Serveur 1", "serveur"},
                                                                     {"Serveur 2", "serveur"}};
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    const auto& a = accounts[i];
    EXPECT_EQ(a["name"], expected[i].first);
    EXPECT_EQ(a["role"], expected[i].second);
    std::vector<std::string> keys;
    for (const auto& [k, v] : a.items()) keys.push_back(k);
    EXPECT_EQ(keys.size(), 6u);
    if (i == 0) {
      EXPECT_EQ(a["username"], "gerant");
      EXPECT_GE(a["password"].get<std::string>().size(), 8u);
      EXPECT_TRUE(a["pin"].is_null());
      const auto login =
          client.send_json("POST", "/api/auth/login", json{{"username", "gerant"}, {"password", a["password"]}});
      EXPECT_EQ(login.status, 200u);
      EXPECT_EQ(login.json()["user"]["id"], a["id"]);
    } else {
      EXPECT_TRUE(std::regex_match(a["pin"].get<std::string>(), std::regex("[0-9]{8}")));
      EXPECT_TRUE(a["username"].is_null());
      EXPECT_TRUE(a["password"].is_null());
      const auto login = client.send_json("POST", "/api/auth/pin-login", json{{"user_id", a["id"]}, {"pin", a["pin"]}});
      EXPECT_EQ(login.status, 200u) << a.dump();
    }
    const auto secret = a["password"].is_string() ? a["password"] : a["pin"];
    EXPECT_EQ(count("users WHERE ? IN (password_hash, pin_hash, pin_salt)", secret.get<std::string>()), 0);
  }
  EXPECT_EQ(count("users WHERE role = 'admin'"), 1);
}

TEST_F(DemoData, TheFloorIsThreeZonesOfTwelveTables) {
  ASSERT_EQ(load(admin).status, 200u);
  EXPECT_EQ(rows("SELECT name || ',' || sort_order || ',' || floor_level || ',' || floor_label AS line "
                 "FROM table_zones ORDER BY sort_order"),
            "Salle principale,0,0,Rez-de-chaussee | Terrasse,1,0,Rez-de-chaussee | VIP,2,1,1er etage");
  EXPECT_EQ(rows("SELECT t.number || ',' || z.name || ',' || t.seats || ',' || COALESCE(u.name, '-') || ',' || "
                 "t.status || ',' || (t.opened_at IS NOT NULL) AS line FROM restaurant_tables t "
                 "JOIN table_zones z ON z.id = t.zone_id LEFT JOIN users u ON u.id = t.server_id ORDER BY t.number"),
            "T01,Salle principale,4,Serveur 1,libre,0 | T02,Salle principale,4,Serveur 1,commande_en_cours,1 | "
            "T03,Salle principale,4,Serveur 1,en_preparation,1 | T04,Salle principale,4,Serveur 1,prete_a_servir,1 | "
            "T05,Salle principale,4,Serveur 2,addition_demandee,1 | T06,Salle principale,4,Serveur 2,libre,1 | "
            "T07,Terrasse,4,Serveur 2,libre,0 | T08,Terrasse,4,Serveur 2,libre,0 | T09,Terrasse,4,-,libre,0 | "
            "T10,Terrasse,4,-,libre,0 | T11,VIP,4,-,libre,0 | T12,VIP,4,-,libre,0");
  EXPECT_EQ(count("(SELECT DISTINCT qr_token FROM restaurant_tables)"), 12);
}

TEST_F(DemoData, TheMenuHasSixCategoriesNineDishesAndADishOfTheDay) {
  ASSERT_EQ(load(admin).status, 200u);
  EXPECT_EQ(rows("SELECT name || ',' || sort_order || ',' || active AS line FROM menu_categories ORDER BY sort_order"),
            "Entrees,0,1 | Plats,1,1 | Grillades,2,1 | Accompagnements,3,1 | Boissons,4,1 | Desserts,5,1");
  EXPECT_EQ(
      rows("SELECT i.sort_order || ',' || c.name || ',' || i.price || ',' || i.prep_time_minutes || ',' || "
           "COALESCE(i.quantity_available, '-') || ',' || i.print_station || ',' || i.status || ',' || i.vat_rate "
           "AS line FROM menu_items i JOIN menu_categories c ON c.id = i.category_id ORDER BY i.sort_order"),
      "0,Plats,12000.0,25,-,cuisine,disponible,0.0 | 1,Plats,11000.0,25,-,cuisine,disponible,0.0 | "
      "2,Plats,13000.0,30,15,cuisine,menu_du_jour,0.0 | 3,Plats,9000.0,15,25,cuisine,disponible,0.0 | "
      "4,Grillades,10000.0,20,-,cuisine,disponible,0.0 | 5,Accompagnements,6000.0,12,-,cuisine,disponible,0.0 | "
      "6,Boissons,4000.0,5,30,bar,disponible,0.0 | 7,Boissons,2000.0,1,-,bar,disponible,0.0 | "
      "8,Desserts,5000.0,10,-,cuisine,disponible,0.0");
  EXPECT_EQ(rows("SELECT name || ':' || description AS line FROM menu_items WHERE sort_order IN (2, 3, 5, 6, 8) "
                 "ORDER BY sort_order"),
            "Poulet coco:Poulet mijote au lait de coco | Nouilles sautees:Nouilles sautees aux legumes et viande | "
            "Riz cantonais:Riz saute aux oeufs et legumes | Jus naturel:Jus de fruits frais du jour | "
            "Dessert maison:Dessert du jour prepare par le chef");
  EXPECT_EQ(
      rows("SELECT i.name || ',' || (d.menu_date = substr(i.created_at, 1, 10)) || ',' || d.quantity_initial || "
           "',' || d.quantity_sold || ',' || d.featured || ',' || d.active || ',' || COALESCE(d.special_price, '-') "
           "AS line FROM daily_menu d JOIN menu_items i ON i.id = d.menu_item_id"),
      "Poulet coco,1,30,18,1,1,-");
}

TEST_F(DemoData, StockItemsTwoLinkedThreeIngredients) {
  ASSERT_EQ(load(admin).status, 200u);
  EXPECT_EQ(rows("SELECT s.name || ',' || s.category || ',' || s.unit || ',' || s.quantity || ',' || s.min_threshold "
                 "|| ',' || s.mode || ',' || COALESCE(i.name, '-') AS line FROM stock_items s "
                 "LEFT JOIN menu_items i ON i.id = s.linked_menu_item_id ORDER BY s.rowid"),
            "Nouilles sautees,plat,portion,25.0,5.0,simple,Nouilles sautees | "
            "Jus naturel,plat,verre,30.0,5.0,simple,Jus naturel | Riz,ingredient,kg,40.0,10.0,ingredient,- | "
            "Poulet,ingredient,kg,20.0,5.0,ingredient,- | Huile,ingredient,litre,15.0,3.0,ingredient,-");
}

TEST_F(DemoData, FiveOrdersAtSuccessiveStagesAndOnePayment) {
  ASSERT_EQ(load(admin).status, 200u);
  EXPECT_EQ(
      rows("SELECT o.order_number || ',' || t.number || ',' || u.name || ',' || o.source || ',' || o.status || "
           "',' || o.subtotal || ',' || o.total || ',' || o.discount_total || ',' || o.service_charge || ',' || "
           "o.order_type || ',' || i.name_snapshot || 'x' || i.quantity || '@' || i.price_snapshot || ',' || "
           "i.status || ',' || (i.menu_item_id IS NOT NULL) AS line FROM orders o "
           "JOIN restaurant_tables t ON t.id = o.table_id JOIN users u ON u.id = o.server_id "
           "JOIN order_items i ON i.order_id = o.id ORDER BY o.order_number"),
      "CMD-000001,T02,Serveur 1,serveur,sent,18000.0,18000.0,0.0,0.0,dine_in,Nouilles sauteesx2@9000.0,pending,1 | "
      "CMD-000002,T03,Serveur 1,serveur,preparing,20000.0,20000.0,0.0,0.0,dine_in,Brochettesx2@10000.0,preparing,1 | "
      "CMD-000003,T04,Serveur 2,serveur,ready,24000.0,24000.0,0.0,0.0,dine_in,"
      "Ragout de boeuf aux feuilles vertesx2@12000.0,preparing,1 | "
      "CMD-000004,T05,Serveur 2,serveur,bill_requested,18000.0,18000.0,0.0,0.0,dine_in,"
      "Nouilles sauteesx2@9000.0,preparing,1 | "
      "CMD-000005,T06,Serveur 1,serveur,paid,20000.0,20000.0,0.0,0.0,dine_in,Brochettesx2@10000.0,preparing,1");
  EXPECT_EQ(rows("SELECT o.order_number || ',' || p.method || ',' || p.amount || ',' || p.received_amount || ',' || "
                 "p.change_amount || ',' || p.discount || ',' || p.status || ',' || u.name AS line FROM payments p "
                 "JOIN orders o ON o.id = p.order_id JOIN users u ON u.id = p.created_by_user_id"),
            "CMD-000005,especes,20000.0,20000.0,0.0,0.0,valide,Serveur 1");
  EXPECT_EQ(rows("SELECT value AS line FROM app_settings WHERE key = 'order_seq'"), "5");
  EXPECT_EQ(count("order_status_history"), 0);
  EXPECT_EQ(count("activity_log"), 0);
}

TEST_F(DemoData, ASecondLoadIsRefusedAndWritesNothing) {
  ASSERT_EQ(load(admin).status, 200u);
  const auto before = all_rows();
  const auto r = load(admin);
  EXPECT_EQ(r.status, 400u);
  EXPECT_EQ(r.body, kRefusal);
  EXPECT_EQ(all_rows(), before);
}

TEST_F(DemoData, AnInstallationInUseIsRefused) {
  const std::string zone = "INSERT INTO table_zones (id, name) VALUES ('z', 'Z');";
  const std::string category = "INSERT INTO menu_categories (id, name) VALUES ('c', 'C');";
  const std::string in_use[] = {
      "INSERT INTO restaurants (id, name, created_at) VALUES ('r', 'R', 't')",
      zone +
          "INSERT INTO restaurant_tables (id, zone_id, number, qr_token, created_at) VALUES ('t', 'z', '1', 'q', 't')",
      category + "INSERT INTO menu_items (id, category_id, name, created_at) VALUES ('m', 'c', 'M', 't')",
      "INSERT INTO orders (id, order_number, source, created_at, updated_at) VALUES ('o', 'CMD-000001', 'caisse', 't', "
      "'t')",
      "INSERT INTO users (id, name, role, created_at) VALUES ('u', 'Caisse', 'caissier', 't')",
  };
  for (const auto& sql : in_use) {
    test::TestServer fresh;
    const auto id = test::add_staff(fresh.state(), {.name = "Patron", .role = "admin"});
    test::run_sql(fresh.state(), sql);
    auto c = fresh.client();
    const auto r = c.send_json("POST", "/api/setup/demo-data", std::string("{}"),
                               test::bearer(test::token_for(fresh.state(), id)));
    EXPECT_EQ(r.status, 400u) << sql;
    EXPECT_EQ(r.body, kRefusal);
    auto connection = fresh.state().pool->acquire();
    EXPECT_EQ(db::query_scalar<std::int64_t>(connection.db(), "SELECT COUNT(*) FROM stock_items"), 0) << sql;
  }
}

TEST_F(DemoData, AFailurePartWayLeavesNothingAndARetryWorks) {
  // An administrator already holds the user name of the demo manager.
  sql("UPDATE users SET username = 'gerant' WHERE id = ?", admin_id);
  const auto before = all_rows();
  const auto r = load(admin);
  EXPECT_EQ(r.status, 400u);
  EXPECT_NE(r.json()["error"].get<std::string>().find("UNIQUE"), std::string::npos) << r.body;
  EXPECT_EQ(all_rows(), before);

  sql("UPDATE users SET username = 'patron' WHERE id = ?", admin_id);
  EXPECT_EQ(load(admin).status, 200u);
}

TEST_F(DemoData, OnlyAnAdministratorLoadsIt) {
  EXPECT_EQ(load(staff_member("gerant").headers).body, R"({"error":"action non autorisee pour ce role"})");
  EXPECT_EQ(load({}).body, R"({"error":"non autorise"})");
  EXPECT_EQ(count("restaurants"), 0);
}

TEST(DemoDataSeeding, WithoutAnAdministratorTheAdminAccountComesFirst) {
  test::TempDir dir;
  auto pool = db::open_database(dir.path());
  const auto accounts = seed::seed_demo_data(*pool, SystemClock());
  ASSERT_EQ(accounts.size(), 6u);
  EXPECT_EQ(accounts[0].name, "Admin");
  EXPECT_EQ(accounts[0].role, "admin");
  EXPECT_EQ(accounts[0].username, "admin");
  EXPECT_GE(accounts[0].password->size(), 8u);
  EXPECT_EQ(accounts[1].name, "Gerant");
}

}  // namespace
}  // namespace zel
