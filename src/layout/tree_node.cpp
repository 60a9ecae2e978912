#include "layout/tree_node.hpp"

#include <utility>

namespace brantwell {

namespace {

// Room for the lists of a tree of ordinary depth, made once.
constexpr std::size_t kListsAtOnce = 64;

}  // namespace

TreeNode::~TreeNode() {
  if (nodes.empty() && floating_nodes.empty()) {
    return;
  }
  // Lists of children are taken out of their parents before the parents
  // die, so every node dies childless and destruction never nests.
  std::vector<std::vector<TreeNode>> lists;
  lists.reserve(kListsAtOnce);
  lists.push_back(std::move(nodes));
  lists.push_back(std::move(floating_nodes));
  while (!lists.empty()) {
    std::vector<TreeNode> list = std::move(lists.back());
    lists.pop_back();
    for (TreeNode& child : list) {
      for (auto* children : {&child.nodes, &child.floating_nodes}) {
        if (!children->empty()) {
          lists.push_back(std::move(*children));
        }
      }
    }
  }
}

}  // namespace brantwell
