// tree_node.hpp: a whole container tree, the tests' and fuzz targets' reference for the
// program's one-pass reading of a tree.
#pragma once

#include <vector>

#include "layout/container.hpp"

namespace brantwell {

/// One container of the window manager's tree, with the fields the split
/// decision reads. Move-only: trees are large and never need copying.
/// Destroying a node releases its subtree without recursion, so that a very
/// deep tree cannot overflow the stack, and without allocating, so that a
/// tree can die when memory has run out.
struct TreeNode : Container {
  TreeNode() = default;
  TreeNode(TreeNode&&) noexcept = default;
  TreeNode& operator=(TreeNode&&) noexcept = default;
  TreeNode(const TreeNode&) = delete;
  TreeNode& operator=(const TreeNode&) = delete;
  ~TreeNode();

  /// The tiling children, in the window manager's order, which is the order
  /// the search visits them in.
  std::vector<TreeNode> nodes;
  /// The floating children; decoded, never searched.
  std::vector<TreeNode> floating_nodes;
};

}  // namespace brantwell
