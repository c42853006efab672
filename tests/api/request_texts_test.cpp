// Every text of every request record, on every route that reads one, found from the route table
// and the records' own declarations (http::RecordSample) rather than from a list kept by hand:
// one character past its bound is refused with its 400 and stores nothing, and at its bound it is
// not refused for its length. A path parameter past any bound answers what an unknown one does.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "api/route_table.hpp"
#include "common/ids.hpp"
#include "common/text_bounds.hpp"
#include "kiosk/device.hpp"
#include "order_api/fixture.hpp"
#include "support/route_walk.hpp"

namespace zel {
namespace {

using nlohmann::json;
using test::Endpoint;

// The routes that read a free JSON value rather than a record, and how it is bounded.
const std::map<Endpoint, std::string> kFreeJson = {
    {{"POST", "/api/settings"}, "the settings document, whose size the store bounds"},
    {{"POST", "/api/suggestions/:id/accept"}, "a value of any kind that is never used"},
};

// "texte trop long : ..." for a text, "... est trop volumineux ..." for a JSON value kept whole. A
// text that names something stored is refused for its length only past the cap of such texts.
std::string refusal(const http::BoundedText& text) {
  const auto bound = text.refused_past();
  return text.json_value ? fmt::format("{} est trop volumineux ({} octets au plus)", text.label, bound)
                         : fmt::format("texte trop long : {} ({} caracteres au plus)", text.label, bound);
}

// Texts in code points, with a two-byte character, so that one counted in bytes is caught; a JSON
// value as a string whose compact text (quotes included) is that many bytes.
std::string one_past(const http::BoundedText& text) {
  const auto bound = text.refused_past();
  return text.json_value ? std::string(bound - 1, 'e') : std::string(bound, 'e') + "\xC3\xA9";
}
std::string at_bound(const http::BoundedText& text) {
  const auto bound = text.refused_past();
  if (text.json_value) return std::string(bound - 2, 'e');
  std::string out;
  for (std::size_t i = 0; i < bound; ++i) out += "\xC3\xA9";
  return out;
}

std::string percent_encoded(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += c;
    } else {
      out += fmt::format("%{:02X}", byte);
    }
  }
  return out;
}

std::string query_of(const json& sample) {
  std::string query;
  for (const auto& [key, value] : sample.items()) {
    if (!query.empty()) query += '&';
    query += percent_encoded(key) + "=" + percent_encoded(value.is_string() ? value.get<std::string>() : value.dump());
  }
  return query;
}

// A server whose every caller is at hand: an admin's session, a guest seated at a table whose
// service is open, and a kiosk with the kiosk channel on. Every request carries all three: a
// route takes the one it knows.
class RequestTexts : public test::OrderApiTest {
 public:
  RequestTexts() {
    test::store_settings(state(), R"({"kiosk": {"general": {"enabled": true}}})");
    sql("INSERT INTO kiosk_devices (id, name, token, status, visible_zone_ids, created_at, updated_at) "
        "VALUES ('k1', 'Borne', ?, 'active', '[]', 'c', 'u')",
        kiosk::kiosk_token_hash("Token-Borne"));
    sql("INSERT INTO table_services (id, table_id, status, attach_mode, created_at) VALUES (?, ?, 'active', "
        "'code_required', 'x')",
        new_id(), t1.id);
    devices = guest_at(t1);
    devices.emplace_back(kiosk::kTokenHeader, "Token-Borne");
    everyone = as("admin");
    everyone.insert(everyone.end(), devices.begin(), devices.end());
  }

  // Every row of every table but the device tracker's, which notes each request, refused or not.
  std::int64_t stored_rows() {
    std::int64_t rows = 0;
    for (const auto& table : tables) rows += count("\"" + table + "\"");
    return rows;
  }
  // Whether a value of any column of any table holds `text`.
  bool stored_anywhere(const std::string& text) {
    for (const auto& table : tables) {
      std::string holds;
      for (const auto& column : test::sql_column(state(), "SELECT name FROM pragma_table_info(?)", table)) {
        holds += (holds.empty() ? "" : " OR ") + fmt::format("instr(CAST(\"{}\" AS TEXT), ?1) > 0", column);
      }
      if (test::sql_count(state(), fmt::format("SELECT COUNT(*) FROM \"{}\" WHERE {}", table, holds), text) > 0) {
        return true;
      }
    }
    return false;
  }

  // The path's parameters: a guest's table by its QR code, any other an unknown id.
  std::string target(const http::RouteEntry& route, const std::string& unknown = "x") {
    return test::target_of(route.pattern,
                           [&](const std::string& name) { return name == "qr_token" ? t1.qr_token : unknown; });
  }

  // The route's request with its record's sample, or with `text` set to `value` in it.
  test::HttpResponse send(const http::RouteEntry& route, const std::string& path, const test::HeaderList& headers,
                          const http::BoundedText* text = nullptr, const std::string& value = {}) {
    if (!route.reads) return client.send_json(route.method, path, std::string("{}"), headers);
    const auto record = route.reads();
    auto sample = record.value;
    if (text != nullptr) sample[json::json_pointer(text->pointer)] = value;
    if (record.source == http::RecordSample::Source::Query) {
      return client.request(route.method, path + "?" + query_of(sample), "", headers);
    }
    return client.send_json(route.method, path, sample.dump(), headers);
  }

  static std::string error_of(const test::HttpResponse& r) {
    const auto body = json::parse(r.body, nullptr, false);
    return body.is_object() && body.contains("error") && body["error"].is_string() ? body["error"].get<std::string>()
                                                                                   : std::string();
  }

  const std::vector<http::RouteEntry> routes = api::build_router(state()).routes();
  const std::vector<std::string> tables =
      test::sql_column(state(),
                       "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' AND name <> "
                       "'connected_devices'");
  test::HeaderList devices;   // the guest's and the kiosk's credentials
  test::HeaderList everyone;  // and an admin's
};

std::string name_of(const http::RouteEntry& route) { return route.method + " " + route.pattern; }

TEST_F(RequestTexts, EveryRouteThatReadsABodyDescribesItsRecord) {
  std::size_t described = 0;
  for (const auto& route : routes) {
    SCOPED_TRACE(name_of(route));
    const Endpoint endpoint{route.method, route.pattern};
    if (route.reads) {
      ++described;
      EXPECT_FALSE(test::kBodiless.count(endpoint));
      EXPECT_FALSE(kFreeJson.count(endpoint));
      const auto record = route.reads();
      EXPECT_EQ(record.source == http::RecordSample::Source::Query, route.method == "GET");
      for (const auto& text : record.texts) EXPECT_GT(text.bound, 0u) << text.pointer << " declares no bound";
    } else if (route.method != "GET") {
      EXPECT_TRUE(test::kBodiless.count(endpoint) || kFreeJson.count(endpoint)) << "reads its body by hand";
    }
  }
  EXPECT_GT(described, 100u);
}

TEST_F(RequestTexts, TheSamplesReachTheTextsOfRecordsInsideRecordsAndLists) {
  std::map<Endpoint, std::vector<std::string>> pointers;
  for (const auto& route : routes) {
    if (!route.reads) continue;
    const auto record = route.reads();
    for (const auto& text : record.texts) pointers[{route.method, route.pattern}].push_back(text.pointer);
  }
  const auto order = pointers[{"POST", "/api/orders"}];
  for (const auto* pointer : {"/notes_client", "/items/0/notes", "/items/0/options/0/name", "/idempotency_key"}) {
    EXPECT_NE(std::find(order.begin(), order.end(), pointer), order.end()) << pointer;
  }
  const auto& kiosk_cart = pointers[{"POST", "/api/kiosk/sessions/:id/cart"}];
  EXPECT_NE(std::find(kiosk_cart.begin(), kiosk_cart.end(), "/cart"), kiosk_cart.end());
}

TEST_F(RequestTexts, EveryTextOnePastItsBoundIsRefusedWithItsNameAndStoresNothing) {
  std::size_t checked = 0;
  for (const auto& route : routes) {
    if (!route.reads) continue;
    const auto record = route.reads();
    for (const auto& text : record.texts) {
      SCOPED_TRACE(name_of(route) + " " + text.pointer);
      ASSERT_GT(text.bound, 0u);
      const auto before = stored_rows();
      const auto refused = send(route, target(route), everyone, &text, one_past(text));
      EXPECT_EQ(refused.status, 400u) << refused.body.substr(0, 300);
      EXPECT_EQ(error_of(refused), refusal(text)) << refused.body.substr(0, 300);
      EXPECT_EQ(stored_rows(), before);

      // A device without a staff session is refused as a caller, or for the text: never served.
      const auto device = send(route, target(route), devices, &text, one_past(text));
      if (device.status != 401 && device.status != 403) {
        EXPECT_EQ(error_of(device), refusal(text)) << device.status << " " << device.body.substr(0, 300);
      }
      EXPECT_EQ(stored_rows(), before);
      ++checked;
    }
  }
  EXPECT_GT(checked, 300u);
}

// The routes whose refusal of a caller comes after their texts, and why.
const std::map<Endpoint, std::string> kCallerRefusedAfterTexts = {
    {{"POST", "/api/auth/login"}, "a sign-in: what it checks is the password it reads"},
    {{"POST", "/api/auth/pin-login"}, "a sign-in: what it checks is the PIN it reads"},
    {{"POST", "/api/orders"}, "staff and guests order on one route, told apart once the order is read"},
    {{"POST", "/api/setup/create-admin"}, "the page's origin is checked with what the request asks"},
    {{"POST", "/api/setup/restore-cloud"}, "the page's origin is checked with what the request asks"},
};

// The route table runs a route's guard before it checks the texts: a caller that the guard
// refuses with the sample is refused the same way with a text past its bound, and learns nothing
// of the bounds.
TEST_F(RequestTexts, ACallerItsGuardRefusesIsRefusedBeforeItsTexts) {
  std::size_t guarded = 0;
  for (const auto& route : routes) {
    if (!route.reads || kCallerRefusedAfterTexts.count({route.method, route.pattern})) continue;
    const auto record = route.reads();
    if (record.texts.empty()) continue;
    const auto sample = send(route, target(route), {});
    if (sample.status != 401 && sample.status != 403) continue;
    ++guarded;
    for (const auto& text : record.texts) {
      SCOPED_TRACE(name_of(route) + " " + text.pointer);
      const auto r = send(route, target(route), {}, &text, one_past(text));
      EXPECT_EQ(r.status, sample.status) << r.body.substr(0, 300);
      EXPECT_EQ(error_of(r), error_of(sample));
    }
  }
  EXPECT_GT(guarded, 100u);
}

TEST_F(RequestTexts, EveryTextAtItsBoundIsNotRefusedForItsLength) {
  for (const auto& route : routes) {
    if (!route.reads) continue;
    const auto record = route.reads();
    for (const auto& text : record.texts) {
      SCOPED_TRACE(name_of(route) + " " + text.pointer);
      const auto r = send(route, target(route), everyone, &text, at_bound(text));
      EXPECT_NE(error_of(r), refusal(text));
      EXPECT_NE(r.status, 422u) << r.body.substr(0, 300);
    }
  }
}

// A parameter no id reaches, past the bound of ids and a few kilobytes long, is answered as an
// unknown short one, its text aside when the answer repeats it. It stores no more than the unknown
// one does (a kitchen's out-of-stock report writes its activity row whatever its order), and
// itself nowhere.
TEST_F(RequestTexts, APathParameterPastItsBoundAnswersAsAnUnknownOne) {
  const std::string unknown = "inconnu";
  const std::vector<std::string> too_long = {std::string(kMaxIdText + 1, 'z'), std::string(4096, 'z')};
  std::size_t checked = 0;
  for (const auto& route : routes) {
    if (route.pattern.find("/:") == std::string::npos) continue;
    std::vector<std::string> names;
    test::target_of(route.pattern, [&](const std::string& name) {
      names.push_back(name);
      return name;
    });
    for (const auto& name : names) {
      const auto with = [&](const std::string& value) {
        return test::target_of(route.pattern, [&](const std::string& n) { return n == name ? value : unknown; });
      };
      const auto rows_before = stored_rows();
      const auto expected = send(route, with(unknown), everyone);
      const auto stored_for_unknown = stored_rows() - rows_before;
      for (const auto& value : too_long) {
        SCOPED_TRACE(fmt::format("{} :{} of {} characters", name_of(route), name, value.size()));
        const auto before = stored_rows();
        const auto r = send(route, with(value), everyone);
        EXPECT_EQ(stored_rows() - before, stored_for_unknown);
        EXPECT_FALSE(stored_anywhere(value));
        EXPECT_EQ(r.status, expected.status) << r.body.substr(0, 300);
        auto body = r.body;
        for (auto at = body.find(value); at != std::string::npos; at = body.find(value, at)) {
          body.replace(at, value.size(), unknown);
        }
        EXPECT_EQ(body, expected.body);
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 100u);
}

}  // namespace
}  // namespace zel
