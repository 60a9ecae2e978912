// tree_search_test.cpp: the search of a decoded tree, and the decision over it on every
// place a focused container can be by the time the tree is fetched.
#include "tree_search.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brantwell {
namespace {

using L = ContainerLayout;
using P = Parent;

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

/// The parent that find_placement gives for kTarget in `tree`.
Parent parent_in(const TreeNode& tree, Parent root_parent = P::Split) {
  return find_placement(tree, kTarget, root_parent).parent;
}

TEST(FindPlacementTest, RootWithTheSearchedIdentityAnswersTheGivenParent) {
  // The root's child is the same identity under a tabbed root: never looked at.
  const TreeNode tree = node(kTarget, L::Tabbed, list(node(kTarget, L::SplitH)));
  for (const Parent given : {P::TabbedOrStacked, P::Split, P::UnknownLayout}) {
    EXPECT_EQ(parent_in(tree, given), given);
  }
}

TEST(FindPlacementTest, OnlyTheDirectParentCounts) {
  const struct {
    ContainerLayout parent;
    Parent expected;
  } cases[] = {{L::SplitH, P::Split},
               {L::SplitV, P::Split},
               {L::Stacked, P::TabbedOrStacked},
               {L::Tabbed, P::TabbedOrStacked},
               {L::DockArea, P::Split},
               {L::Output, P::Split},
               {L::None, P::Split},
               {L::Unknown, P::UnknownLayout}};
  for (const auto& c : cases) {
    const TreeNode tree = node(
        1, L::SplitH, list(node(2, c.parent, list(node(3, L::SplitH), node(kTarget, L::SplitV)))));
    EXPECT_EQ(parent_in(tree), c.expected) << "parent layout " << static_cast<int>(c.parent);
  }
  // A split container inside a tabbed or unknown one: the grandparent does not count.
  for (const ContainerLayout above : {L::Tabbed, L::Unknown}) {
    const TreeNode grandparent =
        node(1, above, list(node(2, L::SplitV, list(node(kTarget, L::SplitH)))));
    EXPECT_EQ(parent_in(grandparent), P::Split);
  }
}

TEST(FindPlacementTest, FloatingAndMissingContainersAreNotTiled) {
  TreeNode tree = node(1, L::Tabbed, list(node(2, L::SplitH)));
  tree.floating_nodes.push_back(node(kTarget, L::SplitH));
  tree.nodes[0].floating_nodes.push_back(node(kTarget, L::SplitH));
  EXPECT_EQ(find_placement(tree, kTarget, P::TabbedOrStacked), Placement{});
  EXPECT_EQ(find_placement(tree, 7, P::TabbedOrStacked), Placement{});
}

TEST(FindPlacementTest, TheLargestParentOfAnyMatchWithTheShapeOfTheFirst) {
  // The identity first under a split, then under an unknown layout, then
  // under a tabbed parent: the search goes on past the first two.
  const auto at = [](std::int64_t width) {
    TreeNode match = node(kTarget, L::SplitH);
    match.window_rect.width = width;
    return match;
  };
  TreeNode tree =
      node(1, L::SplitH, list(node(2, L::SplitV, list(at(10))), node(3, L::Unknown, list(at(20)))));
  EXPECT_EQ(find_placement(tree, kTarget, P::Split), (Placement{P::UnknownLayout, 10, 0, false}));
  tree.nodes.push_back(node(4, L::Tabbed, list(at(30))));
  EXPECT_EQ(find_placement(tree, kTarget, P::Split), (Placement{P::TabbedOrStacked, 10, 0, false}));
  // A match is not descended into: a copy below it under a tabbed node is not seen.
  const TreeNode hidden =
      node(1, L::SplitH, list(node(kTarget, L::Tabbed, list(node(kTarget, L::SplitH)))));
  EXPECT_EQ(parent_in(hidden), P::Split);
}

TEST(FindPlacementTest, SearchesAHundredThousandLevelsWithoutRecursion) {
  TreeNode root = node(0, L::SplitH);
  TreeNode* parent = &root;
  for (std::uint64_t level = 1; level < 100'000; ++level) {
    parent->nodes.push_back(node(level, level == 99'998 ? L::Stacked : L::SplitV));
    parent = &parent->nodes.back();
  }
  EXPECT_EQ(find_placement(root, 99'999, P::Split).parent, P::TabbedOrStacked);
  EXPECT_EQ(find_placement(root, 99'998, P::Split).parent, P::Split);
  EXPECT_EQ(find_placement(root, 100'000, P::Split).parent, P::NotTiled);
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
    } else if (where == "unknown layout") {
      workspace.nodes.push_back(node(6, L::Unknown, list(std::move(container))));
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
    Parent parent;
  } cases[] = {
      {"i3", nullptr, "tiled", on_i3, P::Split},
      {"i3", nullptr, "tabbed", std::nullopt, P::TabbedOrStacked},
      {"i3", nullptr, "unknown layout", std::nullopt, P::UnknownLayout},
      {"i3", nullptr, "floating", std::nullopt, P::NotTiled},
      {"i3", nullptr, "floating split", std::nullopt, P::NotTiled},
      {"i3", nullptr, "scratchpad", std::nullopt, P::NotTiled},
      {"i3", nullptr, "gone", std::nullopt, P::NotTiled},
      {"sway", nullptr, "tiled", on_sway, P::Split},
      {"sway", nullptr, "tabbed", std::nullopt, P::TabbedOrStacked},
      {"sway", nullptr, "floating", std::nullopt, P::NotTiled},
      {"sway", nullptr, "scratchpad", std::nullopt, P::NotTiled},
      {"sway", nullptr, "gone", std::nullopt, P::NotTiled},
      // sway names an X window by its container too: its container ids are never reused.
      {"XWayland", &xwayland, "tiled", on_sway, P::Split},
      {"XWayland", &xwayland, "floating", std::nullopt, P::NotTiled},
      // i3 can name a container without a window by container id alone,
      // which may by then be another container's.
      {"i3 without a window", &windowless, "tiled", std::nullopt, P::Split},
      // An id that now names a floating_con, which i3 cannot split.
      {"floating_con", &floating_con, "tiled", std::nullopt, P::Split},
      {"floating_con", &floating_con, "floating", std::nullopt, P::NotTiled},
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
    EXPECT_EQ(decision.parent, c.parent) << c.window << ", " << c.place;
  }
}

TEST(DecideSplitTest, TheRootsParentComesFromTheEventContainersOwnLayout) {
  TreeNode tree = node(kTarget, L::SplitH);
  tree.window_rect.height = 10;
  TreeNode stacked = node(kTarget, L::Stacked);
  stacked.window = 9;
  EXPECT_EQ(decide_split(stacked, tree).command, std::nullopt);
  EXPECT_EQ(decide_split(stacked, tree).parent, P::TabbedOrStacked);
  TreeNode split = node(kTarget, L::SplitV);
  split.window = 9;
  EXPECT_EQ(decide_split(split, tree).command,
            (Command{Aim::WindowId, 9, SplitDirection::Vertical}));
}

}  // namespace
}  // namespace brantwell
