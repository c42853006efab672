#pragma once

#include "state/app_state.hpp"
#include "tables/service.hpp"

namespace zel::api {

// "table_service.updated" for the service's table, with its table_id, status and attach_mode.
void broadcast_table_service_updated(const AppState& state, const tables::TableService& service);
}  // namespace zel::api
