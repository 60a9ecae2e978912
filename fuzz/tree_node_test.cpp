// tree_node_test.cpp: very deep trees die without overflowing the stack.
#include "tree_node.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace brantwell {
namespace {

// A chain of `depth` nodes, each the only tiling child of the one above;
// every tenth level also has a floating child with a chain of its own.
TreeNode deep_chain(std::size_t depth) {
  TreeNode root;
  TreeNode* parent = &root;
  for (std::size_t level = 1; level < depth; ++level) {
    if (level % 10 == 0) {
      parent->floating_nodes.emplace_back().nodes.emplace_back();
    }
    parent = &parent->nodes.emplace_back();
    parent->id = level;
  }
  return root;
}

TEST(TreeNodeTest, DestroysAVeryDeepTreeWithoutOverflowingTheStack) {
  TreeNode tree = deep_chain(100'000);
  EXPECT_EQ(tree.nodes.size(), 1u);
  // The test passes when this scope ends without a crash.
}

TEST(TreeNodeTest, MoveAssignmentReleasesTheOldDeepTree) {
  TreeNode tree = deep_chain(100'000);
  tree = deep_chain(3);
  ASSERT_EQ(tree.nodes.size(), 1u);
  EXPECT_EQ(tree.nodes[0].nodes[0].id, 2u);
}

}  // namespace
}  // namespace brantwell
