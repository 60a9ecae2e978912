// tree_node.cpp: the destruction of a tree without recursion and without allocating.
#include "tree_node.hpp"

#include <utility>

namespace brantwell {

namespace {

// Destroys the nodes of `list` and all below them, deepest first, without
// recursion and without allocating: memory may be short just when a tree
// dies, as when a decode runs out of it. The walk turns the tree's own links
// around (pointer reversal). On the way down to a node's children, the node's
// emptied `nodes` holds the lists above it, so the way back up needs no stack
// of its own; every node dies childless, so no destructor nests.
void destroy_list(std::vector<TreeNode> list) {
  std::vector<TreeNode> above;  // the list the walk came down from
  while (true) {
    if (list.empty()) {
      if (above.empty()) {
        return;
      }
      // Back up: `above`'s last node is the one whose children are done, and
      // its `nodes` holds the lists above `above`.
      list = std::move(above);
      above = std::move(list.back().nodes);
      continue;
    }
    TreeNode& last = list.back();
    std::vector<TreeNode>* children = !last.nodes.empty()            ? &last.nodes
                                      : !last.floating_nodes.empty() ? &last.floating_nodes
                                                                     : nullptr;
    if (children == nullptr) {
      list.pop_back();
      continue;
    }
    // Down: the children become the list, and `last`, which stays where it
    // is in the list that becomes `above`, keeps the way back.
    std::vector<TreeNode> below = std::move(*children);
    last.nodes = std::move(above);
    above = std::move(list);
    list = std::move(below);
  }
}

}  // namespace

TreeNode::~TreeNode() {
  if (!nodes.empty()) {
    destroy_list(std::move(nodes));
  }
  if (!floating_nodes.empty()) {
    destroy_list(std::move(floating_nodes));
  }
}

}  // namespace brantwell
