#pragma once
// The delivery and takeaway channels over a window of days.

namespace zel::api {
class Routes;

void register_delivery_report_routes(Routes& routes);

}  // namespace zel::api
