// tree_search.cpp: the search of a decoded tree, depth first with an explicit stack.
#include "tree_search.hpp"

#include <utility>
#include <vector>

namespace brantwell {

Placement find_placement(const TreeNode& node, std::uint64_t target_id, Parent parent) {
  // Each entry is a node still to visit and what its parent is to it.
  // Children are pushed last first, so they are popped in list order.
  std::vector<std::pair<const TreeNode*, Parent>> pending{{&node, parent}};
  Placement found;
  while (!pending.empty() && found.parent != Parent::TabbedOrStacked) {
    auto [current, inherited] = pending.back();
    pending.pop_back();
    if (current->id == target_id) {
      found = join(found, placed(inherited, *current));
      continue;
    }
    const Parent to_children = parent_for(current->layout);
    for (auto child = current->nodes.rbegin(); child != current->nodes.rend(); ++child) {
      pending.emplace_back(&*child, to_children);
    }
  }
  return found;
}

SplitDecision decide_split(const Container& event_container, const TreeNode& tree) {
  return decide_split(event_container,
                      find_placement(tree, event_container.id, parent_for(event_container.layout)));
}

}  // namespace brantwell
