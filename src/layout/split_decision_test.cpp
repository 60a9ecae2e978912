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
  EXPECT_TRUE(has_tabbed_parent(tree, kTarget, true));
  EXPECT_FALSE(has_tabbed_parent(tree, kTarget, false));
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
  EXPECT_FALSE(has_tabbed_parent(grandparent, kTarget, false));
}

TEST(HasTabbedParentTest, FloatingAndMissingContainersAreNotFound) {
  TreeNode tree = node(1, L::Tabbed, list(node(2, L::SplitH)));
  tree.floating_nodes.push_back(node(kTarget, L::SplitH));
  tree.nodes[0].floating_nodes.push_back(node(kTarget, L::SplitH));
  EXPECT_FALSE(has_tabbed_parent(tree, kTarget, true));
  EXPECT_FALSE(has_tabbed_parent(tree, 7, true));
}

TEST(HasTabbedParentTest, AMatchUnderASplitDoesNotEndTheSearch) {
  // The identity first under a split (a false match), then under a tabbed parent.
  const TreeNode tree = node(1, L::SplitH,
                             list(node(2, L::SplitV, list(node(kTarget, L::SplitH))),
                                  node(3, L::Tabbed, list(node(kTarget, L::SplitH)))));
  EXPECT_TRUE(has_tabbed_parent(tree, kTarget, false));
  // A false match is not descended into: a copy below it under a tabbed node is not seen.
  const TreeNode hidden =
      node(1, L::SplitH, list(node(kTarget, L::Tabbed, list(node(kTarget, L::SplitH)))));
  EXPECT_FALSE(has_tabbed_parent(hidden, kTarget, false));
}

TEST(HasTabbedParentTest, SearchesAHundredThousandLevelsWithoutRecursion) {
  TreeNode root = node(0, L::SplitH);
  TreeNode* parent = &root;
  for (std::uint64_t level = 1; level < 100'000; ++level) {
    parent->nodes.push_back(node(level, level == 99'998 ? L::Stacked : L::SplitV));
    parent = &parent->nodes.back();
  }
  EXPECT_TRUE(has_tabbed_parent(root, 99'999, false));
  EXPECT_FALSE(has_tabbed_parent(root, 99'998, false));
  EXPECT_FALSE(has_tabbed_parent(root, 100'000, false));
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

TEST(DecideSplitTest, NoCommandUnderATabbedParentWhateverTheRectangle) {
  TreeNode container = node(kTarget, L::SplitH);
  container.window_rect.width = 1920;
  container.window_rect.height = 1080;
  const TreeNode tabbed = node(1, L::Tabbed, list(node(kTarget, L::SplitH)));
  EXPECT_EQ(decide_split(container, tabbed).command, std::nullopt);
  EXPECT_TRUE(decide_split(container, tabbed).tabbed_parent);

  // The rectangle comes from the event's container, not from the tree's copy.
  TreeNode tree = node(1, L::SplitH, list(node(kTarget, L::SplitH)));
  tree.nodes[0].window_rect.height = 5000;
  EXPECT_EQ(decide_split(container, tree).command, (Command{kTarget, SplitDirection::Horizontal}));
  EXPECT_FALSE(decide_split(container, tree).tabbed_parent);
}

// sway's focus event for a floating window carries the window's own
// floating_con: it gets no command, wherever it sits and whatever its shape.
// Every other type gets the split of its rectangle.
TEST(DecideSplitTest, NoCommandForAFloatingWindowsOwnContainer) {
  TreeNode floating = node(kTarget, L::None);
  floating.type = NodeType::FloatingCon;
  floating.window_rect.width = 1000;
  floating.window_rect.height = 400;
  TreeNode tree = node(1, L::SplitH, list(node(2, L::SplitH)));
  tree.floating_nodes.push_back(node(kTarget, L::None));
  EXPECT_EQ(decide_split(floating, tree).command, std::nullopt);
  EXPECT_FALSE(decide_split(floating, tree).tabbed_parent);
  const TreeNode tiled_copy = node(1, L::SplitH, list(node(kTarget, L::None)));
  EXPECT_EQ(decide_split(floating, tiled_copy).command, std::nullopt);

  for (const NodeType type :
       {NodeType::Root, NodeType::Output, NodeType::Con, NodeType::Workspace, NodeType::DockArea}) {
    floating.type = type;
    EXPECT_EQ(decide_split(floating, tree).command, (Command{kTarget, SplitDirection::Horizontal}))
        << static_cast<int>(type);
  }
}

TEST(DecideSplitTest, TheFirstFlagComesFromTheEventContainersOwnLayout) {
  const TreeNode tree = node(kTarget, L::SplitH);
  TreeNode stacked = node(kTarget, L::Stacked);
  EXPECT_TRUE(first_flag(stacked));
  EXPECT_EQ(decide_split(stacked, tree).command, std::nullopt);
  TreeNode split = node(kTarget, L::SplitV);
  EXPECT_FALSE(first_flag(split));
  EXPECT_EQ(decide_split(split, tree).command, (Command{kTarget, SplitDirection::Vertical}));
}

}  // namespace
}  // namespace brantwell
