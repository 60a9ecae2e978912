// The decoder and the decision against payloads captured from real window
// managers (scripts/capture-fixtures), one folder per window manager and
// version: i3-4.22/ to i3-4.25/, sway-1.7/ to sway-1.12/. Each payload is
// checked against an independent reading of the same file with
// nlohmann::json. i3 and sway copy X properties raw, so a capture need not
// be UTF-8; nlohmann reads it with each ill-formed sequence as U+FFFD.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "layout/json_decoder.hpp"
#include "layout/split_decision.hpp"
#include "text/utf8.hpp"
#include "tree_decoder.hpp"
#include "tree_search.hpp"

namespace brantwell {
namespace {

const std::filesystem::path kFixtures = BRANTWELL_FIXTURE_DIR;

std::string read(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

nlohmann::json reference(const std::string& text) {
  return nlohmann::json::parse(decode_utf8_lossy(text));
}

// The folders of captures, one per window manager and version, in order.
std::vector<std::filesystem::path> capture_folders() {
  std::vector<std::filesystem::path> folders;
  for (const auto& entry : std::filesystem::directory_iterator(kFixtures)) {
    if (entry.is_directory()) folders.push_back(entry.path());
  }
  std::sort(folders.begin(), folders.end());
  EXPECT_FALSE(folders.empty()) << "no capture folders in " << kFixtures;
  return folders;
}

// "sway" for the folder "sway-1.12": the window manager it was captured from.
std::string window_manager(const std::filesystem::path& folder) {
  const std::string name = folder.filename().string();
  return name.substr(0, name.find('-'));
}

// The fixtures of every folder whose names end in `suffix`.
std::vector<std::filesystem::path> fixtures(std::string_view suffix) {
  std::vector<std::filesystem::path> paths;
  for (const auto& folder : capture_folders()) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.is_regular_file() && entry.path().filename().string().ends_with(suffix)) {
        paths.push_back(entry.path());
      }
    }
  }
  EXPECT_FALSE(paths.empty()) << "no fixtures ending in " << suffix;
  return paths;
}

// "sway-1.12/plain.tree.json": the folder and the file.
std::string fixture_name(const std::filesystem::path& path) {
  return (path.parent_path().filename() / path.filename()).string();
}

// "plain" for "plain.focus.json".
std::string scenario_of(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  return name.substr(0, name.find('.'));
}

// For every container of a tree as nlohmann reads it: whether its direct
// parent in the tiling tree is stacked or tabbed (the root's "parent" is
// `root_flag`); nothing for containers reached only through floating lists,
// which count as not found.
void expected_parents(const nlohmann::json& node, bool flag, bool tiling,
                      std::map<std::uint64_t, std::optional<bool>>& out) {
  const auto id = node.at("id").get<std::uint64_t>();
  out[id] = tiling ? std::optional<bool>(flag) : std::nullopt;
  const std::string layout = node.at("layout");
  for (const auto& child : node.at("nodes")) {
    expected_parents(child, layout == "stacked" || layout == "tabbed", tiling, out);
  }
  for (const auto& child : node.at("floating_nodes")) {
    expected_parents(child, false, false, out);
  }
}

// A container's name; sway's may be null, as for an X window that has not
// set its title yet when sway announces it.
std::optional<std::string> name_of(const nlohmann::json& container) {
  const auto& name = container.at("name");
  if (name.is_null()) return std::nullopt;
  return name.get<std::string>();
}

std::size_t count_nodes(const TreeNode& node) {
  std::size_t count = 1;
  for (const auto* children : {&node.nodes, &node.floating_nodes}) {
    for (const TreeNode& child : *children) {
      count += count_nodes(child);
    }
  }
  return count;
}

void collect(const TreeNode& node, std::vector<const TreeNode*>& out) {
  out.push_back(&node);
  for (const auto* children : {&node.nodes, &node.floating_nodes}) {
    for (const TreeNode& child : *children) {
      collect(child, out);
    }
  }
}

// The parent that the reference's answer stands for.
Parent parent_of(std::optional<bool> tabbed_parent) {
  if (!tabbed_parent) return Parent::NotTiled;
  return *tabbed_parent ? Parent::TabbedOrStacked : Parent::Split;
}

// A tiled container outside tabs and stacks that is not fullscreen gets its
// split, named on sway (whose windows name their shell) by container id, on
// i3 by X window id.
std::optional<Command> expected_decision(std::optional<bool> tabbed_parent,
                                         const nlohmann::json& container) {
  if (tabbed_parent != false || container.at("fullscreen_mode").get<int>() != 0) {
    return std::nullopt;
  }
  const auto& rect = container.at("window_rect");
  const SplitDirection direction =
      rect.at("width").get<std::uint64_t>() > rect.at("height").get<std::uint64_t>()
          ? SplitDirection::Horizontal
          : SplitDirection::Vertical;
  if (container.contains("shell") && !container.at("shell").is_null()) {
    return Command{Aim::ContainerId, container.at("id").get<std::uint64_t>(), direction};
  }
  if (container.contains("window") && !container.at("window").is_null()) {
    return Command{Aim::WindowId, container.at("window").get<std::uint64_t>(), direction};
  }
  return std::nullopt;
}

TEST(FixturesTest, EveryContainerOfEveryCapturedTreeGetsTheDecisionTheRuleGives) {
  TreeDecoder decoder;
  std::map<std::string, std::size_t> outcomes;
  for (const auto& path : fixtures(".tree.json")) {
    SCOPED_TRACE(fixture_name(path));
    const std::string text = read(path);
    const simdjson::padded_string json(text);
    auto tree = decoder.decode(json);
    ASSERT_TRUE(tree.ok()) << tree.failure().message();

    const nlohmann::json expected = reference(text);
    std::map<std::uint64_t, std::optional<bool>> parents;
    expected_parents(expected, false, true, parents);
    ASSERT_EQ(count_nodes(*tree), parents.size());

    std::map<std::uint64_t, const nlohmann::json*> by_id;
    std::vector<const nlohmann::json*> pending{&expected};
    while (!pending.empty()) {
      const nlohmann::json* node = pending.back();
      pending.pop_back();
      by_id[node->at("id").get<std::uint64_t>()] = node;
      for (const auto& child : node->at("nodes")) pending.push_back(&child);
      for (const auto& child : node->at("floating_nodes")) pending.push_back(&child);
    }

    std::vector<const TreeNode*> containers;
    collect(*tree, containers);
    for (const TreeNode* container : containers) {
      const std::optional<bool> tabbed = parents.at(container->id);
      const Parent own = parent_for(container->layout);
      EXPECT_EQ(find_placement(*tree, container->id, own).parent,
                container == &tree.value() ? own : parent_of(tabbed))
          << "container " << container->id;
      if (container == &tree.value()) {
        continue;
      }
      const auto decision = decide_split(*container, *tree).command;
      EXPECT_EQ(decision, expected_decision(tabbed, *by_id.at(container->id)))
          << "container " << container->id;
      ++outcomes[decision ? std::string(split_text(decision->direction)) : "none"];
    }
  }
  // The captures exercise every outcome.
  EXPECT_GT(outcomes["none"], 0u);
  EXPECT_GT(outcomes["split h"], 0u);
  EXPECT_GT(outcomes["split v"], 0u);
}

TEST(FixturesTest, CapturedFocusEventsDecideAgainstTheTreeTakenAfterThem) {
  JsonDecoder decoder;
  for (const auto& path : fixtures(".focus.json")) {
    SCOPED_TRACE(fixture_name(path));
    const std::string event_text = read(path);
    std::filesystem::path tree_path = path;
    tree_path.replace_filename(
        path.filename().string().replace(path.filename().string().find(".focus."), 7, ".tree."));
    const std::string tree_text = read(tree_path);

    const simdjson::padded_string event_json(event_text);
    auto event = decoder.decode_window_event(event_json);
    ASSERT_TRUE(event.ok()) << event.failure().message();
    EXPECT_EQ(event->change, WindowEventChange::Focus);
    // As the program decides: the search of the reply for the container.
    const simdjson::padded_string tree_json(tree_text);
    auto placement =
        decoder.find_placement(tree_json, event->container.id, parent_for(event->container.layout));
    ASSERT_TRUE(placement.ok()) << placement.failure().message();

    const nlohmann::json tree = reference(tree_text);
    std::map<std::uint64_t, std::optional<bool>> parents;
    expected_parents(tree, false, true, parents);
    const nlohmann::json container = reference(event_text).at("container");
    EXPECT_EQ(event->container.name, name_of(container));
    // The shape that counts is the tree's.
    const nlohmann::json* in_tree = &container;
    std::vector<const nlohmann::json*> pending{&tree};
    while (!pending.empty()) {
      const nlohmann::json* node = pending.back();
      pending.pop_back();
      if (node->at("id") == container.at("id")) in_tree = node;
      for (const auto& child : node->at("nodes")) pending.push_back(&child);
      for (const auto& child : node->at("floating_nodes")) pending.push_back(&child);
    }
    EXPECT_EQ(decide_split(event->container, *placement).command,
              expected_decision(parents.at(event->container.id), *in_tree));
  }
}

TEST(FixturesTest, CapturedWindowEventsAndTheSubscribeReplyDecode) {
  JsonDecoder decoder;
  const std::map<std::string, WindowEventChange> changes = {
      {"new", WindowEventChange::New},
      {"close", WindowEventChange::Close},
      {"focus", WindowEventChange::Focus},
      {"title", WindowEventChange::Title},
      {"fullscreen_mode", WindowEventChange::FullscreenMode},
      {"move", WindowEventChange::Move},
      {"floating", WindowEventChange::Floating},
      {"urgent", WindowEventChange::Urgent},
      {"mark", WindowEventChange::Mark}};
  for (const auto& path : fixtures(".json")) {
    const std::string name = path.filename().string();
    if (!name.starts_with("window_")) {
      continue;
    }
    SCOPED_TRACE(fixture_name(path));
    const simdjson::padded_string json(read(path));
    auto event = decoder.decode_window_event(json);
    ASSERT_TRUE(event.ok()) << event.failure().message();
    EXPECT_EQ(event->change, changes.at(name.substr(7, name.size() - 7 - 5)));
  }
  for (const auto& path : fixtures(".event.json")) {
    SCOPED_TRACE(fixture_name(path));
    const std::string text = read(path);
    const simdjson::padded_string json(text);
    auto event = decoder.decode_window_event(json);
    ASSERT_TRUE(event.ok()) << event.failure().message();
    EXPECT_EQ(event->change, changes.at(reference(text).at("change").get<std::string>()));
    EXPECT_EQ(event->container.name, name_of(reference(text).at("container")));
  }
  for (const auto& folder : capture_folders()) {
    SCOPED_TRACE(folder.filename().string());
    const simdjson::padded_string reply(read(folder / "subscribe_reply.json"));
    auto decoded = decoder.decode_subscribe_reply(reply);
    ASSERT_TRUE(decoded.ok()) << decoded.failure().message();
    EXPECT_TRUE(decoded->success);
  }
}

// What each captured focus event is decided, on every version of its window
// manager. Every window container of sway has the layout "none"; a floating
// window's event carries its floating_con in sway, whether or not its client
// draws its decorations, and gets no command, as do tabs and stacks. i3's
// event carries the window's own container, inside its floating_con when it
// floats. Each focus event captured has its row, and each row its capture in
// every folder of its window manager.
TEST(FixturesTest, EveryCapturedFocusEventGetsTheDecisionOfItsScenario) {
  constexpr auto H = SplitDirection::Horizontal;
  constexpr auto V = SplitDirection::Vertical;
  const struct {
    const char* window_manager;
    const char* scenario;
    NodeType type;
    std::optional<SplitDirection> decision;
  } cases[] = {
      // Tiled windows, the split along their longer side.
      {"i3", "plain", NodeType::Con, V},
      {"i3", "nested", NodeType::Con, H},
      {"i3", "fullscreen_end", NodeType::Con, V},
      {"i3", "hidden", NodeType::Con, H},
      {"i3", "latin1", NodeType::Con, V},
      {"i3", "borders", NodeType::Con, V},
      {"i3", "gaps", NodeType::Con, H},
      {"i3", "marks", NodeType::Con, V},
      {"i3", "outputs", NodeType::Con, H},
      {"sway", "plain", NodeType::Con, V},
      {"sway", "nested", NodeType::Con, H},
      {"sway", "typed", NodeType::Con, V},
      {"sway", "fullscreen_end", NodeType::Con, V},
      {"sway", "latin1", NodeType::Con, V},
      {"sway", "borders", NodeType::Con, V},
      {"sway", "gaps", NodeType::Con, H},
      {"sway", "marks", NodeType::Con, V},
      {"sway", "outputs", NodeType::Con, V},
      // Tabs and stacks.
      {"i3", "tabbed", NodeType::Con, std::nullopt},
      {"i3", "stacked", NodeType::Con, std::nullopt},
      {"sway", "tabbed", NodeType::Con, std::nullopt},
      {"sway", "stacked", NodeType::Con, std::nullopt},
      // Beside a floating window, the last focus is on the tiled one.
      {"i3", "floating", NodeType::Con, H},
      // Floating windows, found only among floating nodes: no split.
      {"i3", "offscreen", NodeType::Con, std::nullopt},
      {"i3", "sticky", NodeType::Con, std::nullopt},
      {"i3", "scratchpad", NodeType::Con, std::nullopt},
      {"sway", "floating", NodeType::FloatingCon, std::nullopt},
      {"sway", "csd", NodeType::FloatingCon, std::nullopt},
      {"sway", "sticky", NodeType::FloatingCon, std::nullopt},
      {"sway", "scratchpad", NodeType::FloatingCon, std::nullopt},
  };
  JsonDecoder decoder;
  std::set<std::string> decided;
  for (const auto& folder : capture_folders()) {
    for (const auto& c : cases) {
      if (window_manager(folder) != c.window_manager) continue;
      const std::filesystem::path path = folder / (std::string(c.scenario) + ".focus.json");
      SCOPED_TRACE(fixture_name(path));
      decided.insert(fixture_name(path));
      ASSERT_TRUE(std::filesystem::exists(path));
      const simdjson::padded_string event_json(read(path));
      auto event = decoder.decode_window_event(event_json);
      ASSERT_TRUE(event.ok()) << event.failure().message();
      const simdjson::padded_string tree_json(
          read(folder / (std::string(c.scenario) + ".tree.json")));
      auto placement = decoder.find_placement(tree_json, event->container.id,
                                              parent_for(event->container.layout));
      ASSERT_TRUE(placement.ok()) << placement.failure().message();
      if (c.window_manager == std::string_view("sway")) {
        EXPECT_EQ(event->container.layout, ContainerLayout::None);
      }
      EXPECT_EQ(event->container.type, c.type);
      std::optional<Command> expected;
      if (c.decision && c.window_manager == std::string_view("sway")) {
        expected = Command{Aim::ContainerId, event->container.id, *c.decision};
      } else if (c.decision) {
        ASSERT_TRUE(event->container.window.has_value());
        expected = Command{Aim::WindowId, *event->container.window, *c.decision};
      }
      EXPECT_EQ(decide_split(event->container, *placement).command, expected);
    }
  }
  for (const auto& path : fixtures(".focus.json")) {
    EXPECT_TRUE(decided.contains(fixture_name(path)))
        << fixture_name(path) << " has no row for " << scenario_of(path);
  }
}

// The captures of everyday situations hold what they are for, on every
// version of their window manager: positions left of or above their
// reference and bytes that are not UTF-8, both of which the decoder takes,
// and the borders, gaps, marks, sticky and scratchpad windows, bars and
// outputs they were made to show.
TEST(FixturesTest, TheCapturesOfEverydaySituationsHoldWhatTheyAreFor) {
  const struct {
    const char* window_manager;
    const char* file;
    const char* holds;
  } cases[] = {
      {"i3", "fullscreen_end.event.json", R"("deco_rect":{"x":-960,)"},
      {"i3", "offscreen.focus.json", R"("rect":{"x":-100,"y":-50,)"},
      {"i3", "offscreen.tree.json", R"("rect":{"x":-100,"y":-50,)"},
      {"i3", "hidden.tree.json", R"("deco_rect":{"x":-960,)"},
      {"i3", "latin1.event.json", "\"instance\":\"caf\xe9\""},
      {"i3", "latin1.tree.json", "\"instance\":\"caf\xe9\""},
      {"i3", "fullscreen.tree.json", R"("fullscreen_mode":1)"},
      {"i3", "sticky.focus.json", R"("sticky":true)"},
      {"i3", "scratchpad.tree.json", R"("scratchpad_state":"fresh")"},
      {"i3", "borders.tree.json", R"("border":"pixel","current_border_width":4)"},
      {"i3", "borders.tree.json", R"("border":"none")"},
      {"i3", "borders.tree.json", R"("border":"normal","current_border_width":3)"},
      {"i3", "gaps.tree.json", R"("gaps":{"inner":12,"outer":8,)"},
      {"i3", "marks.focus.json", R"("marks":["first","second mark"])"},
      {"i3", "marks.tree.json", R"("marks":["third"])"},
      {"i3", "outputs.tree.json", R"("name":"fake-1")"},
      {"i3", "outputs.tree.json", R"("class":"i3bar")"},
      {"sway", "plain.tree.json", R"("name": "left: ~\/src")"},
      {"sway", "typed.tree.json", R"("window_type": "utility")"},
      {"sway", "csd.tree.json", R"("border": "csd")"},
      {"sway", "latin1.event.json", "\"instance\": \"caf\xe9\""},
      {"sway", "latin1.tree.json", "\"instance\": \"caf\xe9\""},
      {"sway", "fullscreen.tree.json", R"("fullscreen_mode": 1)"},
      {"sway", "sticky.focus.json", R"("sticky": true)"},
      {"sway", "borders.tree.json", R"("border": "pixel", "current_border_width": 4)"},
      {"sway", "borders.tree.json", R"("border": "normal", "current_border_width": 3)"},
      {"sway", "gaps.tree.json", R"("rect": { "x": 20, "y": 20,)"},
      {"sway", "marks.focus.json", R"("marks": [ "first", "second mark" ])"},
      {"sway", "outputs.tree.json", R"("name": "HEADLESS-2")"},
  };
  for (const auto& folder : capture_folders()) {
    for (const auto& c : cases) {
      if (window_manager(folder) != c.window_manager) continue;
      EXPECT_NE(read(folder / c.file).find(c.holds), std::string::npos)
          << folder.filename().string() << "/" << c.file << ": " << c.holds;
    }
  }
}

}  // namespace
}  // namespace brantwell
