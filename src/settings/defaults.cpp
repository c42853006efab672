/*
 * Builds the settings document that holds until something is saved. The larger sections each have
 * a function returning a JSON object, kiosk() nests three of them, and default_settings() joins
 * them with the short sections written inline. merged_over_defaults lays the stored document over
 * the result, so a key added here also appears on installations that saved before it existed. A
 * save stores the merged document whole, so a default changed here reaches only installations
 * whose row lacks that key.
 */
#include "settings/defaults.hpp"

namespace zel::settings {
namespace {

using nlohmann::json;

// The texts start as empty strings rather than null, so a reader finds a string in each; logo
// alone starts as null.
json restaurant() {
  return {
      {"name", "Restaurant Selvanto"},
      {"raison_sociale", ""},
      {"logo", nullptr},
      {"address", ""},
      {"ville", ""},
      {"pays", ""},
      {"phone", ""},
      {"nif_stat", ""},
      {"nif", ""},
      {"stat", ""},
      {"rcs", ""},
      {"legal_message", ""},
      {"ticket_message", "Merci pour votre visite !"},
      {"currency", "Ar"},
      {"language", "fr"},
  };
}

// The merge goes member by member: a stored {"show_videos": false} turns that one off and leaves
// the other seven as they are here.
json digital_menu() {
  return {
      {"show_prices", true},       {"show_videos", true},
      {"allow_call_server", true}, {"allow_request_bill", true},
      {"show_promotions", true},   {"show_nutrition_info", false},
      {"show_allergens", true},    {"attach_mode", "code_required"},
  };
}

// setting_at gives null for the unset images, colours and fonts exactly as it does for a missing
// member, so readers cannot tell the two apart. Saving null returns a member to this state,
// because null replaces the held value.
json digital_menu_theme() {
  return {
      {"preset", "moderne"},
      {"mode", "auto"},
      {"logo", nullptr},
      {"logo_light", nullptr},
      {"logo_dark", nullptr},
      {"cover_image", nullptr},
      {"kiosk_welcome_image", nullptr},
      {"color_primary", nullptr},
      {"color_secondary", nullptr},
      {"color_accent", nullptr},
      {"color_background", nullptr},
      {"color_text", nullptr},
      {"color_button", nullptr},
      {"font_heading", nullptr},
      {"font_body", nullptr},
      {"radius", "medium"},
      {"shadow_intensity", "subtle"},
      {"card_style", "photo_forward"},
      {"density", "comfortable"},
      {"animations_enabled", true},
      {"animation_intensity", "balanced"},
  };
}

// A channel absent from the stored document comes out as on; closing one takes a stored false.
json order_channels() {
  return {
      {"waiter", true},   {"pos", true},      {"qr", true}, {"kiosk", true}, {"kiosk_self_service", true},
      {"takeaway", true}, {"delivery", true},
  };
}

// The languages list is replaced whole by a stored one, never extended: storing ["en"] drops "fr".
json kiosk_general() {
  return {
      {"enabled", false},         {"mode", "autonomous"},        {"allow_dine_in", true},
      {"allow_takeaway", true},   {"require_guest_count", true}, {"require_table_selection", true},
      {"allow_table_only", true}, {"auto_return_to_home", true}, {"inactivity_timeout_seconds", 120},
      {"print_ticket", true},     {"show_order_number", true},   {"languages", json::array({"fr"})},
  };
}

// Units differ within this section: the table hold is in seconds (180 is 3 minutes), the
// reservation buffer in minutes.
json kiosk_floor_plan() {
  return {
      {"visible_floor_levels", nullptr},
      {"show_occupied", true},
      {"show_reserved", true},
      {"show_cleaning", true},
      {"filter_by_capacity", true},
      {"auto_recommend", true},
      {"staff_can_override_capacity", true},
      {"table_hold_duration_seconds", 180},
      {"reservation_buffer_minutes", 30},
  };
}

// Numbers are written as integers because as_i64 gives none for a value such as 4.0.
json kiosk_waitlist() {
  return {
      {"auto_enable_when_full", true},
      {"allow_manual_entry", true},
      {"phone_required", false},
      {"print_ticket", true},
      {"show_on_tv", true},
      {"assignment_duration_minutes", 4},
      {"max_recalls", 2},
      {"manual_assignment", true},
      {"semi_auto_assignment", true},
      {"precommand_mode", "saved_cart"},
      {"takeaway_suggested", true},
      {"priority_requires_validation", true},
  };
}

// A brace list becomes an object only when each element is a pair starting with a string; one
// stray element would turn its whole section into an array.
json kiosk() {
  return {
      {"general", kiosk_general()},
      {"floor_plan", kiosk_floor_plan()},
      {"waitlist", kiosk_waitlist()},
      {"payment",
       {
           {"mode", "choice"},
           {"pay_at_counter", true},
           {"print_receipt", true},
           {"send_before_or_after_payment", "before"},
       }},
      {"media",
       {
           {"show_promotions", true},
           {"show_videos", true},
           {"show_daily_menu", true},
           {"ads_on_idle", true},
           {"ads_on_confirmation", false},
           {"muted_by_default", true},
       }},
  };
}

}  // namespace

// The two named delays come from the header, so code including it can share the same numbers. The
// reserved "security" section has no default and exists only once stored.
json default_settings() {
  return {
      {"restaurant", restaurant()},
      {"tax", {{"enabled", false}, {"rate_percent", 20}, {"prices_include_tax", true}, {"label", "TVA"}}},
      {"appearance", {{"theme", "dark"}}},
      {"orders",
       {{"allow_client_order", true},
        {"allow_client_edit_before_kitchen", true},
        {"restaurant_mode", "table_service"}}},
      {"kitchen", {{"alert_delay_minutes", kDefaultKitchenDelayMinutes}}},
      {"service", {{"call_escalation_minutes", 5}}},
      {"digital_menu", digital_menu()},
      {"digital_menu_theme", digital_menu_theme()},
      {"pos", {{"service_charge_percent", 0}}},
      {"payments",
       {{"methods",
         json::array({"especes", "mobile_money", "carte", "virement", "credit_client", "offert", "autre"})}}},
      {"network", {{"server_name", "Mirvo Server"}}},
      {"invoicing", {{"prefix", "FAC"}, {"format", "yearly"}}},
      {"inventory", {{"alert_threshold_percent", 10}}},
      {"reservations",
       {{"forfeit_deposit_on_no_show", false}, {"alert_before_minutes", kDefaultReservationLeadMinutes}}},
      {"updates", {{"check_url", nullptr}}},
      {"order_channels", order_channels()},
      {"kiosk", kiosk()},
  };
}

}  // namespace zel::settings
