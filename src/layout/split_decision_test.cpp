#include "layout/split_decision.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brantwell {
namespace {

using L = ContainerLayout;

TreeNode node(std::uint64_t id, ContainerLayout layout, std::vector<TreeNode> children = {}) {
  TreeNode result;
  result.id = id;
  result.layout = layout;
  result.nodes = std::move(children);
  return result;
}

std::vector<TreeNode> list(TreeNode only) {
  std::vector<TreeNode> nodes;
  nodes.push_back(std::move(only));
  return nodes;
}

std::vector<TreeNode> list(TreeNode first, TreeNode second) {
  std::vector<TreeNode> nodes;
  nodes.push_back(std::move(first));
  nodes.push_back(std::move(second));
  return nodes;
}

constexpr std::uint64_t kTarget = 42;

TEST(HasTabbedParentTest, RootWithTheSearchedIdentityAnswersTheGivenFlag) {
  // The root's child is the same identity under a tabbed root: never looked at.
  const TreeNode tree = node(kTarget, L::Tabbed, list(node(kTarget, L::SplitH)));
  EXPECT_EQ(has_tabbed_parent(tree, kTarget, true), true);
  EXPECT_EQ(has_tabbed_parent(tree, kTarget, false), false);
}

TEST(HasTabbedParentTest, OnlyTheDirectParentCounts) {
  const struct {
    ContainerLayout parent;
    bool expected;
  } cases[] = {{L::SplitH, false},   {L::SplitV, false}, {L::Stacked, true}, {L::Tabbed, true},
               {L::DockArea, false}, {L::Output, false}, {L::None, false}};
  for (const auto& c : cases) {
    const TreeNode tree = node(
        1, L::SplitH, list(node(2, c.parent, list(node(3, L::SplitH), node(kTarget, L::SplitV)))));
    EXPECT_EQ(has_tabbed_parent(tree, kTarget, false), c.expected)
        << "parent layout " << static_cast<int>(c.parent);
  }
  // A split container inside a tabbed one: the tabbed grandparent does not count.
  const TreeNode grandparent =
      node(1, L::Tabbed, list(node(2, L::SplitV, list(node(kTarget, L::SplitH)))));
  EXPECT_EQ(has_tabbed_parent(grandparent, kTarget, false), false);
}

TEST(HasTabbedParentTest, FloatingAndMissingContainersAreNotFound) {
  TreeNode tree = node(1, L::Tabbed, list(node(2, L::SplitH)));
  tree.floating_nodes.push_back(node(kTarget, L::SplitH));
  tree.nodes[0].floating_nodes.push_back(node(kTarget, L::SplitH));
  EXPECT_EQ(has_tabbed_parent(tree, kTarget, true), std::nullopt);
  EXPECT_EQ(has_tabbed_parent(tree, 7, true), std::nullopt);
}

TEST(HasTabbedParentTest, AMatchUnderASplitDoesNotEndTheSearch) {
  // The identity first under a split (a false match), then under a tabbed parent.
  const TreeNode tree = node(1, L::SplitH,
                             list(node(2, L::SplitV, list(node(kTarget, L::SplitH))),
                                  node(3, L::Tabbed, list(node(kTarget, L::SplitH)))));
  EXPECT_EQ(has_tabbed_parent(tree, kTarget, false), true);
  // A false match is not descended into: a copy below it under a tabbed node is not seen.
  const TreeNode hidden =
      node(1, L::SplitH, list(node(kTarget, L::Tabbed, list(node(kTarget, L::SplitH)))));
  EXPECT_EQ(has_tabbed_parent(hidden, kTarget, false), false);
}

TEST(HasTabbedParentTest, SearchesAHundredThousandLevelsWithoutRecursion) {
  TreeNode root = node(0, L::SplitH);
  TreeNode* parent = &root;
  for (std::uint64_t level = 1; level < 100'000; ++level) {
    parent->nodes.push_back(node(level, level == 99'998 ? L::Stacked : L::SplitV));
    parent = &parent->nodes.back();
  }
  EXPECT_EQ(has_tabbed_parent(root, 99'999, false), true);
  EXPECT_EQ(has_tabbed_parent(root, 99'998, false), false);
  EXPECT_EQ(has_tabbed_parent(root, 100'000, false), std::nullopt);
}

TEST(SplitForTest, SplitsAlongTheLongerSide) {
  const struct {
    std::uint64_t width;
    std::uint64_t height;
    SplitDirection expected;
  } cases[] = {{1920, 1080, SplitDirection::Horizontal},
               {800, 1200, SplitDirection::Vertical},
               {500, 500, SplitDirection::Vertical},
               {0, 0, SplitDirection::Vertical}};
  for (const auto& c : cases) {
    Rectangle rect;
    rect.width = c.width;
    rect.height = c.height;
    EXPECT_EQ(split_for(rect), c.expected) << c.width << "x" << c.height;
  }
  EXPECT_EQ(split_text(SplitDirection::Horizontal), "split h");
  EXPECT_EQ(split_text(SplitDirection::Vertical), "split v");
}

// One focus, on a window 1000 by 400 whose container has the identity
// kTarget, against trees in which that container sits in each place it can
// be by the time the tree is fetched; and the criterion each kind of window
// is named by.
TEST(DecideSplitTest, OnlyATiledContainerNotInATabOrStackGetsItsSplit) {
  constexpr std::uint64_t kWindow = 8388618;
  const auto i3_window = [&] {
    TreeNode window = node(kTarget, L::SplitH);
    window.window = kWindow;
    window.window_rect.width = 1000;
    window.window_rect.height = 400;
    return window;
  };
  const auto sway_window = [&] {
    TreeNode window = i3_window();
    window.layout = L::None;
    window.has_shell = true;
    window.window.reset();
    return window;
  };
  // A root over one output's workspace "1" and i3's scratchpad workspace,
  // with the container placed by `place`.
  const auto desktop = [](TreeNode container, const char* place) {
    TreeNode workspace = node(3, L::SplitH, list(node(4, L::SplitV)));
    workspace.type = NodeType::Workspace;
    TreeNode scratchpad = node(5, L::SplitH);
    scratchpad.type = NodeType::Workspace;
    const std::string where = place;
    if (where == "tiled") {
      workspace.nodes.push_back(std::move(container));
    } else if (where == "tabbed") {
      workspace.nodes.push_back(node(6, L::Tabbed, list(std::move(container))));
    } else if (where == "floating") {
      // i3 wraps a floating window in a floating_con; sway floats the
      // window's own container.
      TreeNode floating_con = node(7, L::SplitH, list(std::move(container)));
      floating_con.type = NodeType::FloatingCon;
      workspace.floating_nodes.push_back(std::move(floating_con));
    } else if (where == "floating split") {
      TreeNode floating_con = node(
          7, L::SplitH, list(node(8, L::SplitV, list(node(9, L::SplitH), std::move(container)))));
      floating_con.type = NodeType::FloatingCon;
      workspace.floating_nodes.push_back(std::move(floating_con));
    } else if (where == "scratchpad") {
      TreeNode floating_con = node(7, L::SplitH, list(std::move(container)));
      floating_con.type = NodeType::FloatingCon;
      scratchpad.floating_nodes.push_back(std::move(floating_con));
    }  // "gone": nowhere.
    TreeNode output = node(2, L::Output, list(std::move(workspace)));
    output.type = NodeType::Output;
    return node(1, L::SplitH, list(std::move(output), std::move(scratchpad)));
  };
  TreeNode xwayland = sway_window();
  xwayland.window = kWindow;
  TreeNode windowless = i3_window();
  windowless.window.reset();
  TreeNode floating_con = i3_window();
  floating_con.type = NodeType::FloatingCon;
  floating_con.window.reset();

  const Command on_i3{Aim::WindowId, kWindow, SplitDirection::Horizontal};
  const Command on_sway{Aim::ContainerId, kTarget, SplitDirection::Horizontal};
  const struct {
    const char* window;
    const TreeNode* event_container;
    const char* place;
    std::optional<Command> command;
    bool tabbed_parent;
  } cases[] = {
      {"i3", nullptr, "tiled", on_i3, false},
      {"i3", nullptr, "tabbed", std::nullopt, true},
      {"i3", nullptr, "floating", std::nullopt, false},
      {"i3", nullptr, "floating split", std::nullopt, false},
      {"i3", nullptr, "scratchpad", std::nullopt, false},
      {"i3", nullptr, "gone", std::nullopt, false},
      {"sway", nullptr, "tiled", on_sway, false},
      {"sway", nullptr, "tabbed", std::nullopt, true},
      {"sway", nullptr, "floating", std::nullopt, false},
      {"sway", nullptr, "scratchpad", std::nullopt, false},
      {"sway", nullptr, "gone", std::nullopt, false},
      // sway names an X window by its container too: its container ids are never reused.
      {"XWayland", &xwayland, "tiled", on_sway, false},
      {"XWayland", &xwayland, "floating", std::nullopt, false},
      // i3 can name a container without a window by container id alone,
      // which may by then be another container's.
      {"i3 without a window", &windowless, "tiled", std::nullopt, false},
      // An id that now names a floating_con, which i3 cannot split.
      {"floating_con", &floating_con, "tiled", std::nullopt, false},
      {"floating_con", &floating_con, "floating", std::nullopt, false},
  };
  for (const auto& c : cases) {
    const std::string kind = c.window;
    const auto copy = [&] {
      if (c.event_container == nullptr) return kind == "sway" ? sway_window() : i3_window();
      TreeNode container = node(c.event_container->id, c.event_container->layout);
      container.type = c.event_container->type;
      container.window = c.event_container->window;
      container.has_shell = c.event_container->has_shell;
      container.window_rect = c.event_container->window_rect;
      return container;
    };
    const TreeNode event_container = copy();
    const TreeNode tree = desktop(copy(), c.place);
    const SplitDecision decision = decide_split(event_container, tree);
    EXPECT_EQ(decision.command, c.command) << c.window << ", " << c.place;
    EXPECT_EQ(decision.tabbed_parent, c.tabbed_parent) << c.window << ", " << c.place;
  }
}

// The rectangle comes from the event's container, not from the tree's copy.
TEST(DecideSplitTest, TheShapeComesFromTheEventsContainer) {
  TreeNode container = node(kTarget, L::SplitH);
  container.window = 9;
  container.window_rect.width = 1920;
  container.window_rect.height = 1080;
  TreeNode tree = node(1, L::SplitH, list(node(kTarget, L::SplitH)));
  tree.nodes[0].window_rect.height = 5000;
  EXPECT_EQ(decide_split(container, tree).command,
            (Command{Aim::WindowId, 9, SplitDirection::Horizontal}));
}

TEST(DecideSplitTest, TheFirstFlagComesFromTheEventContainersOwnLayout) {
  const TreeNode tree = node(kTarget, L::SplitH);
  TreeNode stacked = node(kTarget, L::Stacked);
  stacked.window = 9;
  EXPECT_TRUE(first_flag(stacked));
  EXPECT_EQ(decide_split(stacked, tree).command, std::nullopt);
  TreeNode split = node(kTarget, L::SplitV);
  split.window = 9;
  EXPECT_FALSE(first_flag(split));
  EXPECT_EQ(decide_split(split, tree).command,
            (Command{Aim::WindowId, 9, SplitDirection::Vertical}));
}

}  // namespace
}  // namespace brantwell
