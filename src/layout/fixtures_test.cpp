// The decoder and the decision against payloads captured from a real i3 4.22
// and a real sway 1.7 (scripts/capture-fixtures, with --sway into sway/),
// checked against an independent reading of the same files with
// nlohmann::json. i3 copies X properties raw, so a capture need not be UTF-8;
// nlohmann reads it with each ill-formed sequence as U+FFFD.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "layout/json_decoder.hpp"
#include "layout/split_decision.hpp"
#include "text/utf8.hpp"

namespace brantwell {
namespace {

const std::filesystem::path kFixtures = BRANTWELL_FIXTURE_DIR;
const std::filesystem::path kSwayFixtures = kFixtures / "sway";

std::string read(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

nlohmann::json reference(const std::string& text) {
  return nlohmann::json::parse(decode_utf8_lossy(text));
}

// The fixtures of both window managers whose names end in `suffix`.
std::vector<std::filesystem::path> fixtures(std::string_view suffix) {
  std::vector<std::filesystem::path> paths;
  for (const auto& directory : {kFixtures, kSwayFixtures}) {
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
      if (entry.is_regular_file() && entry.path().filename().string().ends_with(suffix)) {
        paths.push_back(entry.path());
      }
    }
  }
  EXPECT_FALSE(paths.empty()) << "no fixtures ending in " << suffix;
  return paths;
}

// "sway/plain.tree.json" for a sway fixture, the name alone for i3's.
std::string fixture_name(const std::filesystem::path& path) {
  return path.parent_path() == kSwayFixtures ? "sway/" + path.filename().string()
                                             : path.filename().string();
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

// A tiled container outside tabs and stacks gets its split, named on sway
// (whose windows name their shell) by container id, on i3 by X window id.
std::optional<Command> expected_decision(std::optional<bool> tabbed_parent,
                                         const nlohmann::json& container) {
  if (tabbed_parent != false) {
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
  JsonDecoder decoder;
  std::map<std::string, std::size_t> outcomes;
  for (const auto& path : fixtures(".tree.json")) {
    SCOPED_TRACE(fixture_name(path));
    const std::string text = read(path);
    const simdjson::padded_string json(text);
    auto tree = decoder.decode_tree_node(json);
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
      EXPECT_EQ(has_tabbed_parent(*tree, container->id, first_flag(*container)),
                container == &tree.value() ? first_flag(*container) : tabbed)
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
    const simdjson::padded_string tree_json(tree_text);
    auto tree = decoder.decode_tree_node(tree_json);
    ASSERT_TRUE(tree.ok()) << tree.failure().message();

    std::map<std::uint64_t, std::optional<bool>> parents;
    expected_parents(reference(tree_text), false, true, parents);
    const nlohmann::json container = reference(event_text).at("container");
    EXPECT_EQ(event->container.name, container.at("name").get<std::string>());
    EXPECT_EQ(decide_split(event->container, *tree).command,
              expected_decision(parents.at(event->container.id), container));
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
    EXPECT_EQ(event->container.name, reference(text).at("container").at("name").get<std::string>());
  }
  for (const auto& directory : {kFixtures, kSwayFixtures}) {
    const simdjson::padded_string reply(read(directory / "subscribe_reply.json"));
    auto decoded = decoder.decode_subscribe_reply(reply);
    ASSERT_TRUE(decoded.ok()) << decoded.failure().message();
    EXPECT_TRUE(decoded->success);
  }
}

// What sway's focus events are decided: every window container has the
// layout "none"; a floating window's event carries its floating_con, whether
// or not its client draws its decorations, and gets no command, as do tabs
// and stacks; an X window with a window type gets its split.
TEST(FixturesTest, SwayFocusEventsGetTheDecisionsOfTheirScenarios) {
  const struct {
    const char* scenario;
    NodeType type;
    std::optional<SplitDirection> decision;
  } cases[] = {
      {"plain", NodeType::Con, SplitDirection::Vertical},
      {"tabbed", NodeType::Con, std::nullopt},
      {"stacked", NodeType::Con, std::nullopt},
      {"floating", NodeType::FloatingCon, std::nullopt},
      {"nested", NodeType::Con, SplitDirection::Horizontal},
      {"typed", NodeType::Con, SplitDirection::Vertical},
      {"csd", NodeType::FloatingCon, std::nullopt},
  };
  JsonDecoder decoder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    const std::string scenario = c.scenario;
    const simdjson::padded_string event_json(read(kSwayFixtures / (scenario + ".focus.json")));
    auto event = decoder.decode_window_event(event_json);
    ASSERT_TRUE(event.ok()) << event.failure().message();
    const simdjson::padded_string tree_json(read(kSwayFixtures / (scenario + ".tree.json")));
    auto tree = decoder.decode_tree_node(tree_json);
    ASSERT_TRUE(tree.ok()) << tree.failure().message();
    EXPECT_EQ(event->container.layout, ContainerLayout::None);
    EXPECT_EQ(event->container.type, c.type);
    std::optional<Command> expected;
    if (c.decision) expected = Command{Aim::ContainerId, event->container.id, *c.decision};
    EXPECT_EQ(decide_split(event->container, *tree).command, expected);
  }
}

// The captures of everyday situations hold what made them undecodable once:
// positions left of or above their reference, and bytes that are not UTF-8.
TEST(FixturesTest, TheCapturesOfEverydaySituationsHoldWhatTheyAreFor) {
  const struct {
    const char* file;
    const char* holds;
  } cases[] = {
      {"fullscreen_end.event.json", R"("deco_rect":{"x":-960,)"},
      {"offscreen.focus.json", R"("rect":{"x":-100,"y":-50,)"},
      {"offscreen.tree.json", R"("rect":{"x":-100,"y":-50,)"},
      {"hidden.tree.json", R"("deco_rect":{"x":-960,)"},
      {"latin1.event.json", "\"instance\":\"caf\xe9\""},
      {"latin1.tree.json", "\"instance\":\"caf\xe9\""},
      {"fullscreen.tree.json", R"("fullscreen_mode":1)"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(read(kFixtures / c.file).find(c.holds), std::string::npos)
        << c.file << ": " << c.holds;
  }
}

}  // namespace
}  // namespace brantwell
