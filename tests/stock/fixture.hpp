#pragma once
// The real server on a clock the test moves, staff sessions of the managers' roles, stock
// items arranged by SQL, and the events it publishes kept for reading. Shared by the stock,
// loss and inventory tests.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/ids.hpp"
#include "db/statement.hpp"
#include "support/replies.hpp"
#include "support/server_fixture.hpp"

namespace zel::test {

class StockRoom : public ServerFixture {
 protected:
  struct ItemSpec {
    std::string name;
    double quantity = 0;
    double min_threshold = 0;
    std::optional<double> purchase_price{};
    std::string unit = "kg";
    std::string mode = "ingredient";
  };

  double level(const std::string& item_id) {
    return std::stod(sql_text("SELECT quantity FROM stock_items WHERE id = ?", item_id));
  }

  std::string item(const ItemSpec& spec) {
    const auto id = new_id();
    auto connection = server.state().pool->acquire();
    db::exec(connection.db(),
             "INSERT INTO stock_items (id, name, unit, quantity, min_threshold, purchase_price, mode, created_at) "
             "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
             id, spec.name, spec.unit, spec.quantity, spec.min_threshold, spec.purchase_price, spec.mode,
             now_rfc3339(*clock));
    return id;
  }

  // Later instants sort after earlier ones in every created_at.
  void tick() { clock->advance(std::chrono::seconds(1)); }

  HttpResponse send(const std::string& method, const std::string& target, const nlohmann::json& body,
                    const HeaderList& headers) {
    return client.send_json(method, target, body, headers);
  }
  HttpResponse get(const std::string& target, const HeaderList& headers) { return client.get(target, headers); }
  // A body sent as written, for the ones the server must refuse.
  HttpResponse send_text(const std::string& method, const std::string& target, const std::string& body,
                         const HeaderList& headers = {}) {
    return client.send_json(method, target, body, headers);
  }

  StaffMember admin = staff_member("admin");
  StaffMember gerant = staff_member("gerant");
};

inline const std::string kUnauthorized = R"({"error":"non autorise"})";
inline const std::string kQuantityRefused = R"x({"error":"quantite invalide (au plus 1000000000)"})x";

}  // namespace zel::test
