// The bounds docs/api.md gives for the texts of each route against the ones its record declares
// (http::RecordSample): a reader of the reference who trusts a figure must not be refused
// short of it, nor be told of a bound the server does not hold.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "api/route_table.hpp"
#include "support/route_walk.hpp"
#include "support/test_server.hpp"

namespace zel {
namespace {

using test::Endpoint;

// What the reference says of one route: the rows of its body or query table, and its text.
struct Section {
  std::map<std::string, std::string> rows;  // field as written, without backticks: the row's bounds
  std::string text;
};

std::map<Endpoint, Section> documented_sections(const std::filesystem::path& file) {
  std::ifstream in(file);
  const std::regex heading(R"re(^### `([A-Z]+) (/\S*)`\s*$)re");
  const std::regex row(R"re(^\| `?([A-Za-z_\[\]\.]+)`? \|.*\|([^|]*)\|\s*$)re");
  std::map<Endpoint, Section> sections;
  Section* current = nullptr;
  std::string line;
  std::smatch match;
  while (std::getline(in, line)) {
    if (std::regex_match(line, match, heading)) {
      current = &sections[{match[1], match[2]}];
    } else if (line.starts_with("## ") || line.starts_with("### ")) {
      current = nullptr;
    } else if (current != nullptr) {
      current->text += line + "\n";
      if (std::regex_match(line, match, row)) current->rows[match[1]] = match[2];
    }
  }
  return sections;
}

// A text's name as a table row writes it: "/items/0/notes" is items[].notes.
std::string field_of(const std::string& pointer) {
  std::string out;
  std::size_t at = 1;
  while (at <= pointer.size()) {
    const auto end = std::min(pointer.find('/', at), pointer.size());
    const auto segment = pointer.substr(at, end - at);
    if (segment == "0") {
      out += "[]";
    } else {
      out += (out.empty() ? "" : ".") + segment;
    }
    at = end + 1;
  }
  return out;
}

// The bounds a row or a section's text states: "<= N chars (label)", "at most N characters",
// "texte trop long : label (N caracteres au plus)". The label is empty where the form names
// none.
struct Stated {
  std::string label;
  std::size_t bound;
};
std::vector<Stated> stated_bounds(const std::string& text) {
  static const std::regex forms(
      R"re(<= ([0-9]+) chars \(([^)]+)\)|at most ([0-9]+) characters|texte trop long : ([^ ()]+) \(([0-9]+) caracteres au plus\))re");
  std::vector<Stated> out;
  for (std::sregex_iterator it(text.begin(), text.end(), forms), end; it != end; ++it) {
    const auto& m = *it;
    if (m[1].matched) out.push_back({m[2], std::stoul(m[1])});
    if (m[3].matched) out.push_back({"", std::stoul(m[3])});
    if (m[4].matched && m[4] != "FIELD") out.push_back({m[4], std::stoul(m[5])});
  }
  return out;
}

// Bounds the reference gives that the route's own checks hold rather than its record.
const std::set<std::pair<Endpoint, std::string>> kCheckedByTheRoute = {
    {{"POST", "/api/kiosk/sessions/:id/cart"}, "panier"},
};

class DocumentedBounds : public ::testing::Test {
 public:
  const std::filesystem::path file = std::filesystem::path(ZEL_SOURCE_DIR).parent_path() / "docs" / "api.md";
  const std::map<Endpoint, Section> sections = documented_sections(file);
  test::TestServer server;
  const std::vector<http::RouteEntry> routes = api::build_router(server.state()).routes();
};

TEST_F(DocumentedBounds, EveryBoundTheReferenceGivesIsTheCodes) {
  std::size_t checked = 0;
  for (const auto& route : routes) {
    const auto section = sections.find({route.method, route.pattern});
    if (section == sections.end() || !route.reads) continue;
    const auto record = route.reads();
    std::map<std::string, std::set<std::size_t>> by_label;
    // A text that names something stored has two: its own, and the cap of such texts.
    for (const auto& text : record.texts) by_label[text.label].insert({text.bound, text.refused_past()});
    const auto by_the_route = [&](const Stated& stated) {
      return kCheckedByTheRoute.contains({{route.method, route.pattern}, stated.label});
    };
    for (const auto& stated : stated_bounds(section->second.text)) {
      if (stated.label.empty() || by_the_route(stated)) continue;
      SCOPED_TRACE(fmt::format("{} {}: {} at {}", route.method, route.pattern, stated.label, stated.bound));
      const auto found = by_label.find(stated.label);
      ASSERT_NE(found, by_label.end()) << "no text of the route's record is refused under that label";
      EXPECT_TRUE(found->second.contains(stated.bound)) << "the code's bound: " << *found->second.begin();
      ++checked;
    }
    // A row of the route's table that names a text of its record and gives a figure gives the code's.
    for (const auto& text : record.texts) {
      const auto row = section->second.rows.find(field_of(text.pointer));
      if (row == section->second.rows.end()) continue;
      for (const auto& stated : stated_bounds(row->second)) {
        if (by_the_route(stated)) continue;
        SCOPED_TRACE(fmt::format("{} {}: row {}", route.method, route.pattern, row->first));
        EXPECT_TRUE(stated.bound == text.bound || stated.bound == text.refused_past()) << stated.bound;
        if (!stated.label.empty()) {
          EXPECT_EQ(stated.label, text.label);
        }
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 100u);
}

// The texts that the reference lists in a route's table, with no bound beside them: each is one
// a reader cannot know the server refuses.
TEST_F(DocumentedBounds, EveryTextTheReferenceListsGivesItsBound) {
  std::vector<std::string> unbounded;
  for (const auto& route : routes) {
    const auto section = sections.find({route.method, route.pattern});
    if (section == sections.end() || !route.reads) continue;
    for (const auto& text : route.reads().texts) {
      const auto row = section->second.rows.find(field_of(text.pointer));
      if (row != section->second.rows.end() && stated_bounds(row->second).empty()) {
        unbounded.push_back(
            fmt::format("{} {} {}: <= {} chars ({})", route.method, route.pattern, row->first, text.bound, text.label));
      }
    }
  }
  EXPECT_TRUE(unbounded.empty()) << unbounded.size() << " texts without their bound in docs/api.md:\n  "
                                 << fmt::format("{}", fmt::join(unbounded, "\n  "));
}

}  // namespace
}  // namespace zel
