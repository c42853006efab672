#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace zel {
namespace {

namespace fs = std::filesystem;

// Layers point down: a file may include its own layer and those below it.
enum Layer { Base, Infrastructure, Engine, Edge, Entry };

// Every entry of src/, each engine folder by its name: a new folder takes its place here
// before anything may include it.
const std::map<std::string, Layer> kLayers = {
    {"common", Base},
    {"platform", Base},
    {"embedded", Base},
    {"db", Infrastructure},
    {"http", Infrastructure},
    {"hosted", Infrastructure},
    {"activity", Engine},
    {"alerts", Engine},
    {"announcements", Engine},
    {"auth", Engine},
    {"backup", Engine},
    {"delivery", Engine},
    {"devices", Engine},
    {"display", Engine},
    {"display_scheduler", Engine},
    {"events", Engine},
    {"inventory", Engine},
    {"kiosk", Engine},
    {"media_files", Engine},
    {"menu", Engine},
    {"onboarding", Engine},
    {"orders", Engine},
    {"payments", Engine},
    {"printing", Engine},
    {"recovery", Engine},
    {"seed", Engine},
    {"settings", Engine},
    {"setup", Engine},
    {"static_files", Engine},
    {"stock", Engine},
    {"tables", Engine},
    {"updates", Engine},
    {"waitlist", Engine},
    {"api", Edge},
    {"ws", Edge},
    {"commands", Edge},
    {"state", Edge},
    {"shell", Edge},
    {"app", Entry},
    {"main.cpp", Entry},
};

const fs::path kSourceRoot = ZEL_SOURCE_DIR;

// A source file and the headers of src/ it includes, by their path below src/.
struct SourceFile {
  std::string path;
  std::string folder;  // its entry of src/: a folder, or the file itself at the top
  std::vector<std::string> includes;
  bool names_app_state = false;
};

std::string entry_of(const std::string& path) { return path.substr(0, path.find('/')); }

std::vector<SourceFile> read_source_files() {
  const std::regex include(R"re(^\s*#\s*include\s*"([^"]+/[^"]*)")re");
  const std::regex app_state(R"(\bAppState\b)");
  std::vector<SourceFile> files;
  for (const auto& entry : fs::recursive_directory_iterator(kSourceRoot)) {
    const auto extension = entry.path().extension();
    if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".hpp")) continue;
    SourceFile file;
    file.path = fs::relative(entry.path(), kSourceRoot).generic_string();
    file.folder = entry_of(file.path);
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      std::smatch match;
      // A quoted path that is not below src/ names a library's header.
      if (std::regex_search(line, match, include) && fs::exists(kSourceRoot / match[1].str())) {
        file.includes.push_back(match[1]);
      }
      file.names_app_state = file.names_app_state || std::regex_search(line, app_state);
    }
    files.push_back(std::move(file));
  }
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  return files;
}

// Read once for the whole suite.
const std::vector<SourceFile>& source_files() {
  static const auto files = read_source_files();
  return files;
}

// Arrows between entries of src/, each with the first include that draws it.
using FolderGraph = std::map<std::string, std::map<std::string, std::string>>;

FolderGraph folder_graph(const std::vector<SourceFile>& files) {
  FolderGraph graph;
  for (const auto& file : files) {
    for (const auto& header : file.includes) {
      const auto target = entry_of(header);
      if (target != file.folder) graph[file.folder].emplace(target, file.path + " includes " + header);
    }
  }
  return graph;
}

// Each arrow back to a folder still being walked closes a cycle, written "a -> b -> a" with the
// include behind each arrow. Every cycle holds at least one such arrow, so an empty answer means
// that there is none; each knot shows up at least once.
std::vector<std::string> cycles_in(const FolderGraph& graph) {
  std::vector<std::string> found;
  std::set<std::string> done;
  std::vector<std::string> path;
  const auto walk = [&](const auto& self, const std::string& folder) -> void {
    path.push_back(folder);
    if (const auto arrows = graph.find(folder); arrows != graph.end()) {
      for (const auto& [target, why] : arrows->second) {
        if (const auto back = std::find(path.begin(), path.end(), target); back != path.end()) {
          std::string cycle;
          std::string because;
          for (auto at = back; at != path.end(); ++at) {
            const auto next = at + 1 == path.end() ? target : *(at + 1);
            cycle += *at + " -> ";
            because += "; " + graph.at(*at).at(next);
          }
          found.push_back(cycle + target + " (" + because.substr(2) + ")");
        } else if (!done.contains(target)) {
          self(self, target);
        }
      }
    }
    path.pop_back();
    done.insert(folder);
  };
  for (const auto& [folder, arrows] : graph) {
    if (!done.contains(folder)) walk(walk, folder);
  }
  return found;
}

TEST(Layering, EveryEntryOfSrcIsNamedWithItsLayer) {
  std::vector<std::string> unnamed;
  std::set<std::string> present;
  for (const auto& entry : fs::directory_iterator(kSourceRoot)) {
    const auto name = entry.path().filename().string();
    present.insert(name);
    if (!kLayers.contains(name)) unnamed.push_back("src/" + name + " has no layer");
  }
  for (const auto& [name, layer] : kLayers) {
    if (!present.contains(name)) unnamed.push_back(name + " is named but not in src/");
  }
  std::sort(unnamed.begin(), unnamed.end());
  EXPECT_EQ(unnamed, std::vector<std::string>{});
}

// Layers point down; only the entry and the route layer itself include the route layer, and
// nothing includes the composition root but the entry.
TEST(Layering, IncludesPointDown) {
  std::vector<std::string> breaches;
  for (const auto& file : source_files()) {
    const auto layer = kLayers.find(file.folder);
    if (layer == kLayers.end()) continue;  // the test above names it
    for (const auto& header : file.includes) {
      const auto target = entry_of(header);
      const auto target_layer = kLayers.find(target);
      if (target_layer == kLayers.end()) continue;
      const auto breach = file.path + " includes " + header;
      if (target == "app" && layer->second != Entry) {
        breaches.push_back(breach + ", of the composition root");
      } else if (target_layer->second > layer->second) {
        breaches.push_back(breach + ", of a layer above");
      } else if (target == "api" && file.folder != "api" && file.folder != "app") {
        breaches.push_back(breach + ", of the route layer");
      }
    }
  }
  EXPECT_EQ(breaches, std::vector<std::string>{});
}

TEST(Layering, EnginesTakeNoAppState) {
  std::vector<std::string> breaches;
  for (const auto& file : source_files()) {
    const auto layer = kLayers.find(file.folder);
    if (layer != kLayers.end() && layer->second == Engine && file.names_app_state) breaches.push_back(file.path);
  }
  EXPECT_EQ(breaches, std::vector<std::string>{});
}

TEST(Layering, NoCycleBetweenFolders) {
  EXPECT_EQ(cycles_in(folder_graph(source_files())), std::vector<std::string>{});
}

TEST(Layering, CyclesAreReportedWithTheIncludesThatCloseThem) {
  struct Case {
    const char* name;
    FolderGraph graph;
    std::vector<std::string> cycles;
  };
  const std::vector<Case> cases = {
      {"a chain", {{"a", {{"b", "a/x includes b/y"}}}, {"b", {{"c", "b/y includes c/z"}}}}, {}},
      {"two folders",
       {{"a", {{"b", "a/x includes b/y"}}}, {"b", {{"a", "b/y includes a/w"}}}},
       {"a -> b -> a (a/x includes b/y; b/y includes a/w)"}},
      {"three folders behind a fourth",
       {{"a", {{"b", "1"}}}, {"b", {{"c", "2"}}}, {"c", {{"d", "3"}}}, {"d", {{"b", "4"}}}},
       {"b -> c -> d -> b (2; 3; 4)"}},
      {"two knots",
       {{"a", {{"b", "1"}}}, {"b", {{"a", "2"}}}, {"c", {{"d", "3"}}}, {"d", {{"c", "4"}}}},
       {"a -> b -> a (1; 2)", "c -> d -> c (3; 4)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cycles_in(c.graph), c.cycles);
  }
}

}  // namespace
}  // namespace zel
