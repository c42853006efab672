// What a kiosk loads to present itself, and its call for staff.

#include <string>

#include "activity/activity.hpp"
#include "api/kiosk/routes.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "events/sink.hpp"
#include "kiosk/options.hpp"
#include "settings/lookup.hpp"

namespace zel::api {
namespace {

using nlohmann::json;

// The step is free text from the kiosk, limited only in length; it goes unchanged into both the
// event and the activity entry.
struct AssistanceDto {
  std::string step;

  static constexpr auto record =
      http::record("AssistanceDto", http::member("step", &AssistanceDto::step).at_most(kMaxShortText));
};

// The channel's state stands in the kiosk section's general.enabled, so that a kiosk whose
// channel is off can still show itself as switched off.
http::Response kiosk_config(const AppState& state, http::Request& request) {
  // Comes first, so an unknown device gets no settings. The device it returns is also part of the
  // reply.
  const auto device = authenticate_kiosk(state, request);
  const auto document = state.settings->effective();
  auto kiosk = kiosk::kiosk_settings(*state.settings);
  // Works on the local kiosk value, not on the stored settings. A section without a general object
  // is sent as it is, since indexing a number or a text by key would throw.
  if (auto general = kiosk.find("general"); general != kiosk.end() && general->is_object()) {
    (*general)["enabled"] = kiosk::kiosk_channel_enabled(*state.settings);
  }
  std::string body;
  // The writer appends to body, so body must outlive it and may be moved only after end_object.
  JsonWriter out(body);
  out.begin_object().key("device");
  // Supplies the value for the "device" key opened just before; nothing may be written between the
  // two.
  db::write_json(out, device);
  out.field("restaurant", settings::setting_at(*document, {"restaurant"}))
      .field("kiosk", kiosk)
      .field("digital_menu_theme", settings::setting_at(*document, {"digital_menu_theme"}))
      .field("digital_menu", settings::setting_at(*document, {"digital_menu"}))
      .end_object();
  return http::Response::json(200, std::move(body));
}

http::Response request_assistance(const AppState& state, http::Request&, AssistanceDto dto,
                                  const kiosk::KioskDevice& device) {
  // The event goes out before the activity entry is written, so the call for staff does not wait
  // for the database.
  events::announce_without_write(*state.events,
                                 events::Event::make("assistance.requested", {{"at", now_rfc3339(*state.clock)},
                                                                              {"device_id", device.id},
                                                                              {"device_name", device.name},
                                                                              {"step", dto.step}}));
  // No user is signed in at a kiosk, so user_id stays empty and the device name tells where the
  // call came from.
  activity::log_activity(*state.pool, *state.clock,
                         {.user_id = {},
                          .action = "kiosk.assistance_requested",
                          .module = "kiosk",
                          .detail = dto.step,
                          .device = device.name});
  return ok_reply();
}

}  // namespace

void register_kiosk_desk_routes(Routes& routes) {
  routes.get("/api/kiosk/config", kiosk_config, Exec::Write);
  // require_kiosk supplies the device that request_assistance receives; kiosk_config has no body
  // and authenticates for itself.
  routes.post("/api/kiosk/assistance", with_body<AssistanceDto>(require_kiosk, request_assistance));
}

}  // namespace zel::api
