/*
 * Turns the hosted reply into an Announcement and an Announcement into the JSON sent to the
 * dashboard. Parsing starts from the struct's defaults and overwrites a member only when the reply
 * holds a usable value, so one bad member does not lose the rest. Only a missing or non-text id
 * rejects the whole record.
 */
#include "announcements/announcement.hpp"

#include "common/or_null.hpp"
#include "settings/json_text.hpp"

namespace zel::announcements {
namespace {

using nlohmann::json;

// The pointer leads into the given object and is valid only while that object lives unchanged. A
// key holding JSON null gives a non-null pointer, hence the type tests in the callers.
const json* member(const json& object, const char* name) {
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

void take_text(const json& object, const char* name, std::string& field) {
  // Another type leaves the field as it was: a numeric "accent" keeps "blue".
  if (const auto* v = member(object, name); v && v->is_string()) field = v->get<std::string>();
}

void take_text(const json& object, const char* name, std::optional<std::string>& field) {
  if (const auto* v = member(object, name); v && v->is_string()) field = v->get<std::string>();
}

}  // namespace

json Announcement::to_json() const {
  return {
      {"id", id},
      {"placement", placement},
      {"template", template_name},
      {"type", type},
      {"priority", priority},
      {"title", title},
      {"message", message},
      {"accent", accent},
      {"imageUrl", or_null(image_url)},
      {"ctaLabel", or_null(cta_label)},
      {"ctaAction", or_null(cta_action)},
      {"dismissible", dismissible},
  };
}

std::optional<Announcement> parse_announcement(const json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto* id = member(value, "id");
  if (id == nullptr || !id->is_string()) return std::nullopt;
  Announcement a;
  a.id = id->get<std::string>();
  take_text(value, "placement", a.placement);
  take_text(value, "template", a.template_name);
  take_text(value, "type", a.type);
  // A priority that as_i64 cannot read becomes 0, the same as a missing one.
  if (const auto* p = member(value, "priority")) a.priority = settings::as_i64(*p).value_or(0);
  take_text(value, "title", a.title);
  take_text(value, "message", a.message);
  take_text(value, "accent", a.accent);
  take_text(value, "imageUrl", a.image_url);
  take_text(value, "ctaLabel", a.cta_label);
  take_text(value, "ctaAction", a.cta_action);
  if (const auto* d = member(value, "dismissible"); d && d->is_boolean()) a.dismissible = d->get<bool>();
  return a;
}

std::optional<Announcement> announcement_of_reply(const json& reply) {
  if (!reply.is_object()) return std::nullopt;
  const auto* has = member(reply, "hasAnnouncement");
  const auto* announcement = member(reply, "announcement");
  // The type test must precede get<bool>(), which throws on a non-boolean. A text "true" or a
  // number 1 therefore counts as no announcement.
  if (has == nullptr || !has->is_boolean() || !has->get<bool>() || announcement == nullptr) return std::nullopt;
  return parse_announcement(*announcement);
}

}  // namespace zel::announcements
