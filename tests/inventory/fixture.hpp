#pragma once
// Inventory sessions opened, counted and validated over the API, on the stock room.

#include <map>
#include <string>

#include "stock/fixture.hpp"

namespace zel::test {

class InventoryRoom : public StockRoom {
 protected:
  // A new session's id.
  std::string open_session(const nlohmann::json& body = nlohmann::json::object()) {
    const auto r = send("POST", "/api/inventories", body, gerant.headers);
    EXPECT_EQ(r.status, 200u) << r.body;
    return r.json()["id"];
  }
  // The id of the session's line for that stock item.
  std::string line_of(const std::string& session_id, const std::string& stock_item_id) {
    return sql_text("SELECT id FROM inventory_items WHERE session_id = ? AND stock_item_id = ?", session_id,
                    stock_item_id);
  }
  HttpResponse count_line(const std::string& session_id, const std::string& line_id, const nlohmann::json& body,
                          const HeaderList& headers) {
    return send("PATCH", "/api/inventories/" + session_id + "/items/" + line_id, body, headers);
  }
  // Counts the stock item's line, with a reason unless told otherwise.
  void counted(const std::string& session_id, const std::string& stock_item_id, double quantity,
               const nlohmann::json& reason = "recompte") {
    const auto r = count_line(session_id, line_of(session_id, stock_item_id),
                              {{"counted_quantity", quantity}, {"reason", reason}}, gerant.headers);
    EXPECT_EQ(r.status, 200u) << r.body;
  }
  HttpResponse validate(const std::string& session_id, const HeaderList& headers) {
    return client.request("POST", "/api/inventories/" + session_id + "/validate", "", headers);
  }
  void set_threshold(const std::string& value_json) {
    sql("INSERT OR REPLACE INTO app_settings (key, value, updated_at) VALUES ('app_settings', "
        "'{\"inventory\":{\"alert_threshold_percent\":" +
        value_json + "}}', 't')");
    server.state().settings->invalidate();
  }
};

}  // namespace zel::test
