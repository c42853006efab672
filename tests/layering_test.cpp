#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace zel {
namespace {

namespace fs = std::filesystem;

// Layers point down: a file may include its own layer and those below it.
enum Layer { Base, Infrastructure, Engine, Edge, Entry };

const std::map<std::string, Layer> kNamedLayers = {
    {"common", Base},
    {"platform", Base},
    {"embedded", Base},
    {"db", Infrastructure},
    {"http", Infrastructure},
    {"hosted", Infrastructure},
    {"api", Edge},
    {"ws", Edge},
    {"commands", Edge},
    {"state", Edge},
    {"shell", Edge},
    {"app", Entry},
    {"main.cpp", Entry},
};

// Every other folder of src/ holds an engine.
Layer layer_of(const std::string& folder) {
  const auto named = kNamedLayers.find(folder);
  return named == kNamedLayers.end() ? Engine : named->second;
}

Layer layer_of_header(const std::string& header) { return layer_of(header.substr(0, header.find('/'))); }

std::vector<std::string> breaches() {
  const fs::path root = ZEL_SOURCE_DIR;
  const std::regex include(R"re(^\s*#\s*include\s*"(([^"/]+)/[^"]*)")re");
  const std::regex app_state(R"(\bAppState\b)");
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const auto extension = entry.path().extension();
    if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".hpp")) continue;
    const auto file = fs::relative(entry.path(), root).generic_string();
    const auto folder = file.substr(0, file.find('/'));
    const auto layer = layer_of(folder);
    std::ifstream in(entry.path());
    bool takes_app_state = false;
    for (std::string line; std::getline(in, line);) {
      std::smatch match;
      if (std::regex_search(line, match, include)) {
        const std::string target = match[1];
        const bool upward = layer_of_header(target) > layer;
        // The route layer is for the entry and itself alone, even among the edge's folders.
        const bool route_layer = match[2] == "api" && folder != "api" && folder != "app";
        if (upward || route_layer) found.push_back(file + " includes " + target);
      }
      takes_app_state = takes_app_state || std::regex_search(line, app_state);
    }
    if (layer == Engine && takes_app_state) found.push_back(file + " takes AppState");
  }
  std::sort(found.begin(), found.end());
  return found;
}

TEST(Layering, IncludesPointDownAndEnginesTakeNoAppState) { EXPECT_EQ(breaches(), std::vector<std::string>{}); }

}  // namespace
}  // namespace zel
