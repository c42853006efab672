/*
 * Decides whether a table's guest may go on with an order. client_order_flags reads the two
 * switches and falls back to both on, while ensure_guest_table_service returns normally only for
 * an admitted table and throws otherwise.
 */
#include "api/orders/guest.hpp"

#include "settings/json_text.hpp"
#include "settings/lookup.hpp"
#include "settings/store.hpp"
#include "tables/service.hpp"

namespace zel::api {
namespace {

bool flag(const nlohmann::json& document, const char* key) {
  return settings::not_switched_off(settings::setting_at(document, {"orders", key}));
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
  // Reached with no document both when the read threw and when it found none to use; the struct's
  // own defaults then apply.
  if (!document) return {};
  return {flag(*document, "allow_client_order"), flag(*document, "allow_client_edit_before_kitchen")};
}

void ensure_guest_table_service(const AppState& state, const std::string& table_id) {
  const auto admission = tables::admit_guest_order(*state.pool, *state.clock, *state.events, table_id);
  if (admission == tables::GuestAdmission::Admitted) return;
  throw tables::service_refusal(tables::ServiceRefusalKind::PendingApproval);
}

}  // namespace zel::api
