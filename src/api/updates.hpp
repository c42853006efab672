#pragma once

#include "api/routes.hpp"

namespace zel::api {

// The version history, the update check and the preparation of a manual update, for admins.
void register_updates_routes(Routes& routes);

}  // namespace zel::api
