#include "http/readers.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include <charconv>
#include <cmath>

namespace zel::http {
namespace {

std::string escape_pointer(std::string_view key) {
  std::string out;
  for (char c : key) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

// Tracks where each container sits so that a repeated key can be named by its pointer.
class DuplicateTracker {
 public:
  explicit DuplicateTracker(std::set<std::string>& out) : out_(out) {}

  bool operator()(int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using E = nlohmann::json::parse_event_t;
    switch (event) {
      case E::object_start:
      case E::array_start:
        frames_.push_back({event == E::object_start, next_child_pointer(), {}, {}, 0});
        break;
      case E::object_end:
      case E::array_end:
        frames_.pop_back();
        if (!frames_.empty() && !frames_.back().is_object) ++frames_.back().next_index;
        break;
      case E::key: {
        auto& top = frames_.back();
        const auto key = parsed.get<std::string>();
        if (!top.keys.insert(key).second) out_.insert(top.pointer + "/" + escape_pointer(key));
        top.current_key = key;
        break;
      }
      case E::value:
        if (!frames_.empty() && !frames_.back().is_object) ++frames_.back().next_index;
        break;
    }
    return true;
  }

 private:
  struct Frame {
    bool is_object;
    std::string pointer;
    std::set<std::string> keys;
    std::string current_key;
    std::size_t next_index;
  };

  std::string next_child_pointer() const {
    if (frames_.empty()) return "";
    const auto& parent = frames_.back();
    return parent.pointer + "/" +
           (parent.is_object ? escape_pointer(parent.current_key) : std::to_string(parent.next_index));
  }

  std::set<std::string>& out_;
  std::vector<Frame> frames_;
};

bool is_json_media_type(std::string_view value) {
  auto type = value.substr(0, value.find(';'));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
  while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
  std::string lowered(type);
  for (auto& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lowered == "application/json") return true;
  return lowered.starts_with("application/") && lowered.ends_with("+json");
}

}  // namespace

JsonDocument parse_json_text(std::string_view text) {
  JsonDocument doc;
  DuplicateTracker tracker(doc.duplicate_keys);
  doc.value = nlohmann::json::parse(text.begin(), text.end(), std::ref(tracker));
  return doc;
}

JsonDocument parse_json_body(const Request& request) {
  const auto content_type = request.header("content-type");
  if (!content_type || !is_json_media_type(*content_type)) {
    throw Rejection(415, "Expected request with `Content-Type: application/json`");
  }
  try {
    return parse_json_text(request.body);
  } catch (const nlohmann::json::exception& e) {
    throw Rejection(400, fmt::format("Failed to parse the request body as JSON: {}", e.what()));
  }
}

std::multimap<std::string, std::string> parse_query_pairs(std::string_view query) {
  std::multimap<std::string, std::string> pairs;
  const std::string target = "/?" + std::string(query);
  const auto url = boost::urls::parse_origin_form(target);
  if (!url) throw Rejection(400, fmt::format("{}{}", kQueryPrefix, url.error().message()));
  for (const auto& param : url->params()) {
    pairs.emplace(param.key, param.has_value ? param.value : std::string());
  }
  return pairs;
}

FieldReader::FieldReader(const nlohmann::json& object, const std::set<std::string>& duplicates, std::string pointer)
    : object_(&object), duplicates_(&duplicates), pointer_(std::move(pointer)) {}

FieldReader::FieldReader(const std::multimap<std::string, std::string>& query_pairs) : query_(&query_pairs) {}

bool FieldReader::has(const std::string& name) const {
  if (query_ != nullptr) return query_->count(name) > 0;
  return object_->is_object() && object_->contains(name);
}

void FieldReader::fail(const std::string& message) const {
  if (query_ != nullptr) throw Rejection(400, fmt::format("{}{}", kQueryPrefix, message));
  throw Rejection(422, fmt::format("{}{}", kBodyPrefix, message));
}

std::string FieldReader::child_pointer(const std::string& name) const { return pointer_ + "/" + escape_pointer(name); }

void FieldReader::check_duplicate(const std::string& name) const {
  if (duplicates_->count(child_pointer(name)) > 0) fail(fmt::format("duplicate field `{}`", name));
}

std::optional<std::string> FieldReader::query_value(const std::string& name, bool required) const {
  const auto count = query_->count(name);
  if (count > 1) fail(fmt::format("duplicate field `{}`", name));
  if (count == 0) {
    if (required) fail(fmt::format("missing field `{}`", name));
    return std::nullopt;
  }
  return query_->find(name)->second;
}

std::string FieldReader::kind_of(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>());
    case nlohmann::json::value_t::string:
      return fmt::format("string {}", v.dump());
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.dump());
    case nlohmann::json::value_t::number_float:
      return fmt::format("floating point `{}`", v.dump());
    case nlohmann::json::value_t::array:
      return "a sequence";
    default:
      return "a map";
  }
}

void FieldReader::expect(const std::string& name, bool ok, const nlohmann::json& v, const char* wanted) const {
  if (!ok) fail(fmt::format("{}: invalid type: {}, expected {}", name, kind_of(v), wanted));
}

std::string FieldReader::decode(const std::string& name, const nlohmann::json& v, Tag<std::string>) {
  expect(name, v.is_string(), v, "a string");
  return v.get<std::string>();
}

std::int64_t FieldReader::decode(const std::string& name, const nlohmann::json& v, Tag<std::int64_t>) {
  const bool fits = v.is_number_integer() &&
                    (!v.is_number_unsigned() || v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX));
  expect(name, fits, v, "i64");
  return v.get<std::int64_t>();
}

double FieldReader::decode(const std::string& name, const nlohmann::json& v, Tag<double>) {
  expect(name, v.is_number(), v, "f64");
  return v.get<double>();
}

bool FieldReader::decode(const std::string& name, const nlohmann::json& v, Tag<bool>) {
  expect(name, v.is_boolean(), v, "a boolean");
  return v.get<bool>();
}

nlohmann::json FieldReader::decode(const std::string&, const nlohmann::json& v, Tag<nlohmann::json>) { return v; }

std::string FieldReader::from_text(const std::string&, const std::string& text, Tag<std::string>) { return text; }

std::int64_t FieldReader::from_text(const std::string& name, const std::string& text, Tag<std::int64_t>) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
    fail(fmt::format("{}: invalid digit found in string", name));
  }
  return value;
}

double FieldReader::from_text(const std::string& name, const std::string& text, Tag<double>) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
    fail(fmt::format("{}: invalid float literal", name));
  }
  return value;
}

bool FieldReader::from_text(const std::string& name, const std::string& text, Tag<bool>) {
  if (text == "true") return true;
  if (text == "false") return false;
  fail(fmt::format("{}: provided string was not `true` or `false`", name));
}

}  // namespace zel::http
