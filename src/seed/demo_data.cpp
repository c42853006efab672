/*
 * Fills a blank installation with a small demonstration restaurant: accounts, zones and tables, a
 * menu, stock and five orders. seed_demo_data prepares the accounts and their hashes first, then
 * runs a Seeder inside one write, after checking there that the installation is still blank. The
 * Seeder's steps depend on each other: floor gives the table ids that orders needs, and menu fills
 * the dish ids that stock and orders look up. The constant arrays refer to each other by index or
 * name, so their order matters. The accounts come back with their plain secrets, while the
 * database gets the hashes.
 */
#include "seed/demo_data.hpp"

#include <SQLiteCpp/Database.h>

#include <array>
#include <map>

#include <fmt/format.h>

#include "auth/credentials.hpp"
#include "auth/user_store.hpp"
#include "common/api_error.hpp"
#include "common/clock.hpp"
#include "common/ids.hpp"
#include "common/log.hpp"
#include "common/or_null.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "menu/category.hpp"
#include "menu/dish.hpp"
#include "menu/item_update.hpp"
#include "payments/records.hpp"
#include "seed/secrets.hpp"
#include "tables/table.hpp"

namespace zel::seed {
namespace {

constexpr const char* kRestaurantName = "Restaurant Selvanto";

// Gives 1 as soon as one of the four tables holds a row, otherwise 0.
constexpr const char* kInUse =
    "SELECT EXISTS (SELECT 1 FROM restaurants) OR EXISTS (SELECT 1 FROM orders) "
    "OR EXISTS (SELECT 1 FROM menu_items) OR EXISTS (SELECT 1 FROM restaurant_tables) AS in_use";
constexpr const char* kInsertRestaurant =
    "INSERT INTO restaurants (id, name, address, phone, currency, language, created_at) "
    "VALUES (?, ?, ?, ?, 'Ar', 'fr', ?)";
constexpr const char* kInsertZone =
    "INSERT INTO table_zones (id, name, sort_order, floor_level, floor_label) VALUES (?, ?, ?, ?, ?)";
constexpr const char* kInsertTable =
    "INSERT INTO restaurant_tables (id, zone_id, number, seats, qr_token, status, server_id, created_at) "
    "VALUES (?, ?, ?, 4, ?, 'libre', ?, ?)";
// The quantities are fixed: 30 portions at the start and 18 sold, which leaves 12.
constexpr const char* kInsertDishOfTheDay =
    "INSERT INTO daily_menu (id, menu_item_id, menu_date, quantity_initial, quantity_sold, featured, active) "
    "VALUES (?, ?, ?, 30, 18, 1, 1)";
constexpr const char* kInsertStockItem =
    "INSERT INTO stock_items (id, name, category, unit, quantity, min_threshold, mode, linked_menu_item_id, "
    "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";
// Discount and service charge are written as 0, so the caller binds the same amount to subtotal
// and total.
constexpr const char* kInsertOrder =
    "INSERT INTO orders (id, order_number, table_id, server_id, source, status, subtotal, discount_total, "
    "service_charge, total, created_at, updated_at) VALUES (?, ?, ?, ?, 'serveur', ?, ?, 0, 0, ?, ?, ?)";
// The quantity is fixed at 2 here, and orders() multiplies the price by the same 2; change both
// together.
constexpr const char* kInsertOrderItem =
    "INSERT INTO order_items (id, order_id, menu_item_id, name_snapshot, price_snapshot, quantity, status, "
    "created_at) VALUES (?, ?, ?, ?, ?, 2, ?, ?)";
// The counter keeps its time when it exists, as the order engine's numbering reads only the value.
constexpr const char* kOrderCounter =
    "INSERT INTO app_settings (key, value, updated_at) VALUES ('order_seq', '5', ?) "
    "ON CONFLICT(key) DO UPDATE SET value = excluded.value";

struct Zone {
  const char* name;
  std::int64_t floor_level;
  const char* floor_label;
  int tables;
};
// Tables are numbered through the zones in this order: T01-T06, T07-T10, then T11-T12. Moving a
// zone or changing a count shifts the numbers and the tables that kOrders points to.
constexpr std::array kZones = {
    Zone{"Salle principale", 0, "Rez-de-chaussee", 6},
    Zone{"Terrasse", 0, "Rez-de-chaussee", 4},
    Zone{"VIP", 1, "1er etage", 2},
};
constexpr int kTablesPerWaiter = 4;  // T01-T04 for the first waiter, T05-T08 for the second

constexpr std::array kCategories = {"Entrees", "Plats", "Grillades", "Accompagnements", "Boissons", "Desserts"};

struct Dish {
  const char* category;
  const char* name;
  const char* description;
  double price;
  std::int64_t prep_time_minutes;
  std::optional<std::int64_t> quantity_available;
};
// kDishOfTheDay, kStockItems and dish_of_order pick dishes by position, so a new dish belongs at
// the end. Names must be unique because they are the keys of the Seeder's id map.
const std::array kDishes = {
    Dish{"Plats", "Ragout de boeuf aux feuilles vertes", "Boeuf mijote avec des feuilles vertes", 12000, 25, {}},
    Dish{"Plats", "Porc mijote", "Porc cuit lentement aux oignons et tomates", 11000, 25, {}},
    Dish{"Plats", "Poulet coco", "Poulet mijote au lait de coco", 13000, 30, 15},
    Dish{"Plats", "Nouilles sautees", "Nouilles sautees aux legumes et viande", 9000, 15, 25},
    Dish{"Grillades", "Brochettes", "Brochettes de boeuf grillees, sauce au choix", 10000, 20, {}},
    Dish{"Accompagnements", "Riz cantonais", "Riz saute aux oeufs et legumes", 6000, 12, {}},
    Dish{"Boissons", "Jus naturel", "Jus de fruits frais du jour", 4000, 5, 30},
    Dish{"Boissons", "Eau minerale", "Eau minerale 50cl", 2000, 1, {}},
    Dish{"Desserts", "Dessert maison", "Dessert du jour prepare par le chef", 5000, 10, {}},
};
constexpr std::size_t kDishOfTheDay = 2;  // "Poulet coco"

struct StockItem {
  const char* name;
  const char* category;
  const char* unit;
  double quantity;
  double min_threshold;
  const char* mode;
  bool linked;  // to the dish of the same name
};
// Stays below kDishes, whose entry 3, "Nouilles sautees", it reads. A linked item must bear a
// dish's exact name, or the lookup in stock() throws.
const std::array kStockItems = {
    StockItem{kDishes[3].name, "plat", "portion", 25, 5, "simple", true},
    StockItem{"Jus naturel", "plat", "verre", 30, 5, "simple", true},
    StockItem{"Riz", "ingredient", "kg", 40, 10, "ingredient", false},
    StockItem{"Poulet", "ingredient", "kg", 20, 5, "ingredient", false},
    StockItem{"Huile", "ingredient", "litre", 15, 3, "ingredient", false},
};

struct Order {
  std::size_t table;  // index among the twelve tables (1 is T02)
  int waiter;         // 1 or 2
  const char* status;
  const char* table_status;
};
// The position plus one is the order number. The orders stand on T02 to T06, one each, so no table
// status overwrites another.
constexpr std::array kOrders = {
    Order{1, 1, "sent", "commande_en_cours"},
    Order{2, 1, "preparing", "en_preparation"},
    Order{3, 2, "ready", "prete_a_servir"},
    Order{4, 2, "bill_requested", "addition_demandee"},
    Order{5, 1, "paid", "libre"},
};

// The dish of order n: n modulo 3 gives 1 -> dish 4, 2 -> dish 5, 0 -> dish 1.
const Dish& dish_of_order(std::size_t n) {
  // Positions count from zero: orders 1 and 4 take "Nouilles sautees", 2 and 5 "Brochettes", and 3
  // "Ragout de boeuf aux feuilles vertes".
  constexpr std::array<std::size_t, 3> by_remainder = {0, 3, 4};
  return kDishes[by_remainder[n % 3]];
}

// An account with its secret already hashed, so that no hashing runs inside the transaction.
struct PreparedAccount {
  // Holds the plain password or PIN for the answer to the caller; the members below are what the
  // database gets.
  DemoAccount account;
  std::optional<std::string> password_hash;
  std::optional<std::string> pin_hash;
  std::optional<std::string> pin_salt;
};

PreparedAccount password_account(std::string name, std::string role, std::string username) {
  auto password = generate_password();
  // Hashed before the password is moved into the account, since the moved-from string could no
  // longer be relied on.
  auto hash = auth::hash_password(password);
  return {{new_id(), std::move(name), std::move(role), std::move(username), std::move(password), std::nullopt},
          std::move(hash),
          std::nullopt,
          std::nullopt};
}

PreparedAccount pin_account(std::string name, std::string role) {
  auto pin = generate_pin();
  // The salt is kept with the hash, as a PIN typed later can be checked only with the same salt.
  auto salt = auth::new_pin_salt();
  auto hash = auth::hash_pin(pin, salt);
  return {{new_id(), std::move(name), std::move(role), std::nullopt, std::nullopt, std::move(pin)},
          std::nullopt,
          std::move(hash),
          std::move(salt)};
}

// Writes the rows on a database whose transaction the caller holds, and lives for one seeding. All
// rows carry the same time, now_. Call menu() before stock() and orders(), which look up their
// dishes in dishes_.
class Seeder {
 public:
  Seeder(db::Database& db, std::string now) : db_(db), now_(std::move(now)) {}

  void restaurant() {
    db::exec(db_, kInsertRestaurant, new_id(), kRestaurantName, "1 rue de l'Exemple, Ville Demo", "000 00 000 00",
             now_);
  }

  void account(const PreparedAccount& a) {
    auth::insert_user(db_, {.id = a.account.id,
                            .name = a.account.name,
                            .role = a.account.role,
                            .username = a.account.username,
                            .password_hash = a.password_hash,
                            .pin_hash = a.pin_hash,
                            .pin_salt = a.pin_salt,
                            .created_at = now_});
  }

  // The twelve tables, T01 first; the first eight shared between the two waiters.
  std::vector<std::string> floor(const std::string& first_waiter, const std::string& second_waiter) {
    std::vector<std::string> tables;
    for (std::size_t z = 0; z < kZones.size(); ++z) {
      const auto zone_id = new_id();
      db::exec(db_, kInsertZone, zone_id, kZones[z].name, static_cast<std::int64_t>(z), kZones[z].floor_level,
               kZones[z].floor_label);
      for (int t = 0; t < kZones[z].tables; ++t) {
        // Counts over all zones, not within one: the first table of "Terrasse" has position 6, so
        // it is T07 and goes to the second waiter.
        const auto position = static_cast<int>(tables.size());
        // Stays empty from position 8 on, so T09 to T12 have no waiter.
        std::optional<std::string> waiter;
        if (position < kTablesPerWaiter)
          waiter = first_waiter;
        else if (position < 2 * kTablesPerWaiter)
          waiter = second_waiter;
        tables.push_back(new_id());
        // The second new_id() is the table's QR token, drawn apart from its id.
        db::exec(db_, kInsertTable, tables.back(), zone_id, fmt::format("T{:02}", position + 1), new_id(), waiter,
                 now_);
      }
    }
    return tables;
  }

  void menu() {
    std::map<std::string, std::string> categories;
    for (std::size_t i = 0; i < kCategories.size(); ++i) {
      categories[kCategories[i]] = new_id();
      // The position in the array doubles as the sort order, here and for the dishes below.
      menu::insert_category(db_, categories[kCategories[i]], kCategories[i], static_cast<std::int64_t>(i));
    }
    for (std::size_t i = 0; i < kDishes.size(); ++i) {
      const auto& d = kDishes[i];
      dishes_[d.name] = new_id();
      // string_view compares the characters; comparing the two const char* would compare
      // addresses.
      const char* station = std::string_view(d.category) == "Boissons" ? "bar" : "cuisine";
      menu::insert_dish(db_, {.id = dishes_[d.name],
                              .category_id = categories.at(d.category),
                              .name = d.name,
                              .description = d.description,
                              .price = d.price,
                              .prep_time_minutes = d.prep_time_minutes,
                              .quantity_available = d.quantity_available,
                              .sort_order = static_cast<std::int64_t>(i),
                              .created_at = now_,
                              .print_station = station});
    }
    const auto& special = dishes_.at(kDishes[kDishOfTheDay].name);
    // The first ten characters of an RFC 3339 time are its date, YYYY-MM-DD.
    db::exec(db_, kInsertDishOfTheDay, new_id(), special, now_.substr(0, 10));
    // Comes after the inserts because it changes a row that must already exist.
    menu::set_item_status(db_, special, "menu_du_jour");
  }

  void stock() {
    for (const auto& s : kStockItems) {
      std::optional<std::string> linked;
      // Only linked items are looked up; an ingredient such as "Riz" keeps an empty link.
      if (s.linked) linked = dishes_.at(s.name);
      db::exec(db_, kInsertStockItem, new_id(), s.name, s.category, s.unit, s.quantity, s.min_threshold, s.mode, linked,
               now_);
    }
  }

  void orders(const std::vector<std::string>& tables, const std::string& first_waiter,
              const std::string& second_waiter) {
    for (std::size_t i = 0; i < kOrders.size(); ++i) {
      const auto& o = kOrders[i];
      // Order numbers start at 1, so the first is CMD-000001.
      const auto n = i + 1;
      const auto& dish = dish_of_order(n);
      const auto& waiter = o.waiter == 1 ? first_waiter : second_waiter;
      // Two portions of one dish: order 1 comes to 2 x 9000 = 18000.
      const double subtotal = 2 * dish.price;
      const auto order_id = new_id();
      db::exec(db_, kInsertOrder, order_id, fmt::format("CMD-{:06}", n), tables[o.table], waiter, o.status, subtotal,
               subtotal, now_, now_);
      const char* line_status = std::string_view(o.status) == "sent" ? "pending" : "preparing";
      db::exec(db_, kInsertOrderItem, new_id(), order_id, dishes_.at(dish.name), dish.name, dish.price, line_status,
               now_);
      // Only order 5 is paid. Its payment covers the full 20000 with the exact amount received,
      // hence no change.
      if (std::string_view(o.status) == "paid") {
        payments::insert_payment(db_, {.id = new_id(),
                                       .order_id = order_id,
                                       .method = "especes",
                                       .amount = subtotal,
                                       .received_amount = subtotal,
                                       .change_amount = 0.0,
                                       .created_by_user_id = waiter,
                                       .created_at = now_});
      }
    }
    // The tables are new: none was opened before.
    for (const auto& o : kOrders) {
      // T06 is set to "libre", as its order is paid; the other four show the stage of theirs.
      tables::set_table_status(db_, tables[o.table], o.table_status, tables::Opening::Started, now_);
    }
    // The counter's 5 is the number of the last order above, CMD-000005. Adding to kOrders means
    // raising it too, or the numbering would no longer match the rows.
    db::exec(db_, kOrderCounter, now_);
  }

 private:
  db::Database& db_;
  std::string now_;
  std::map<std::string, std::string> dishes_;
};

}  // namespace

// The plain secret goes out here. Each seeded account has either a password or a PIN, and the
// missing one appears as null.
nlohmann::ordered_json DemoAccount::to_json() const {
  return {{"id", id},
          {"name", name},
          {"role", role},
          {"username", or_null(username)},
          {"password", or_null(password)},
          {"pin", or_null(pin)}};
}

bool is_blank_installation(db::Database& db) {
  // Administrator accounts do not count as use, so an installation where only the admin has been
  // created is still blank.
  return db::query_scalar<std::int64_t>(db, kInUse) == 0 && !auth::has_staff_besides_admins(db);
}

std::vector<DemoAccount> seed_demo_data(db::Pool& pool, const Clock& clock) {
  // Hashing is slow: done before the write lock is taken. "Admin" is prepared in case no
  // administrator exists by the time the transaction looks.
  const auto admin = password_account("Admin", "admin", "admin");
  const std::array staff = {
      password_account("Gerant", "gerant", "gerant"),
      pin_account("Chef Cuisine", "chef_cuisine"),
      pin_account("Chef de Service", "chef_service"),
      pin_account("Serveur 1", "serveur"),
      pin_account("Serveur 2", "serveur"),
  };
  // Positions 3 and 4 are "Serveur 1" and "Serveur 2"; reordering staff would give the tables and
  // orders to other accounts. The ids exist already because they are drawn with the account, not
  // at insertion.
  const auto& first_waiter = staff[3].account.id;
  const auto& second_waiter = staff[4].account.id;

  auto created = db::write(pool, [&](db::Database& db) {
    // Checked in the same write as the inserts, so a second seeding that waited for the lock finds
    // the rows of the first and is refused.
    if (!is_blank_installation(db)) throw ApiError::bad_request(kNotBlankInstallation);
    Seeder seeder(db, now_rfc3339(clock));
    seeder.restaurant();
    std::vector<DemoAccount> accounts;
    // An existing administrator is kept and the prepared one discarded. The answer then lists five
    // accounts instead of six, without a password that would open nothing.
    if (!auth::has_admin(db)) {
      seeder.account(admin);
      accounts.push_back(admin.account);
    }
    for (const auto& a : staff) {
      seeder.account(a);
      accounts.push_back(a.account);
    }
    const auto tables = seeder.floor(first_waiter, second_waiter);
    seeder.menu();
    seeder.stock();
    seeder.orders(tables, first_waiter, second_waiter);
    return accounts;
  });
  // Logged after the write has returned, so a failed seeding does not announce its data; the
  // generated secrets are left out of the log.
  logger("zel_davud_lib::seed")->info("Zel Davud: donnees de demonstration inserees ({})", kRestaurantName);
  return created;
}

}  // namespace zel::seed
