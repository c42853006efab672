#include "api/orders/guest.hpp"

#include "activity/activity.hpp"
#include "common/ids.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"
#include "settings/json_text.hpp"
#include "settings/lookup.hpp"
#include "settings/store.hpp"
#include "tables/service.hpp"
#include "tables/stored_settings.hpp"

namespace zel::api {
namespace {

using tables::ServiceRefusalKind;

constexpr const char* kOpenAutomatic =
    "INSERT INTO table_services (id, table_id, status, attach_mode, created_at, activated_at) "
    "VALUES (?, ?, 'active', 'automatic', ?, ?)";
constexpr const char* kRequestApproval =
    "INSERT INTO table_services (id, table_id, status, attach_mode, created_at) "
    "VALUES (?, ?, 'pending', 'staff_approval', ?)";

bool flag(const nlohmann::json& document, const char* key) {
  return settings::not_switched_off(settings::setting_at(document, {"orders", key}));
}

void judge(const tables::TableService& service) {
  if (service.status == "active") return;
  throw tables::service_refusal(service.attach_mode == "staff_approval" ? ServiceRefusalKind::PendingApproval
                                                                        : ServiceRefusalKind::PendingCode);
}

std::string stored_attach_mode(db::Pool& pool) {
  try {
    auto connection = pool.acquire();
    return tables::default_attach_mode(connection.db());
  } catch (const db::DbError&) {
    return std::string(tables::kDefaultAttachMode);
  }
}

}  // namespace

ClientOrderFlags client_order_flags(db::Pool& pool) {
  std::optional<nlohmann::json> document;
  try {
    auto connection = pool.acquire();
    document = settings::read_stored_settings(connection.db());
  } catch (const db::DbError&) {
    // Both switches stay on, as with an unreadable document.
  }
  if (!document) return {};
  return {flag(*document, "allow_client_order"), flag(*document, "allow_client_edit_before_kitchen")};
}

void ensure_guest_table_service(const AppState& state, const std::string& table_id) {
  auto& pool = *state.pool;
  {
    auto connection = pool.acquire();
    if (const auto open = tables::active_table_service(connection.db(), table_id)) return judge(*open);
  }
  const auto mode = stored_attach_mode(pool);
  if (mode != "automatic" && mode != "staff_approval") throw tables::service_refusal(ServiceRefusalKind::NotOpened);
  {
    auto tx = db::Transaction::write(pool);
    if (const auto open = tables::active_table_service(tx.db(), table_id)) return judge(*open);
    const auto now = now_rfc3339(*state.clock);
    if (mode == "automatic") {
      db::exec(tx.db(), kOpenAutomatic, new_id(), table_id, now, now);
      tx.commit();
      return;
    }
    db::exec(tx.db(), kRequestApproval, new_id(), table_id, now);
    activity::log_activity(tx, *state.clock,
                           {.action = "table_service.requested", .module = "tables", .detail = table_id});
    tx.commit();
  }
  broadcast_event(state, events::Event::for_table("table_service.requested", table_id, {{"table_id", table_id}}));
  throw tables::service_refusal(ServiceRefusalKind::PendingApproval);
}

}  // namespace zel::api
