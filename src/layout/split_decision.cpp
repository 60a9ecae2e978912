// split_decision.cpp: the search for the focused container's parent and the split rule.
#include "layout/split_decision.hpp"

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

SplitDirection split_for(std::int64_t width, std::int64_t height) {
  return width > height ? SplitDirection::Horizontal : SplitDirection::Vertical;
}

SplitDecision decide_split(const TreeNode& event_container, const Placement& placement) {
  if (placement.parent != Parent::Split || placement.fullscreen) {
    return {placement.parent, std::nullopt};
  }
  const SplitDirection direction = split_for(placement.width, placement.height);
  if (event_container.has_shell) {
    return {Parent::Split, Command{Aim::ContainerId, event_container.id, direction}};
  }
  if (event_container.window) {
    return {Parent::Split, Command{Aim::WindowId, *event_container.window, direction}};
  }
  return {Parent::Split, std::nullopt};
}

SplitDecision decide_split(const TreeNode& event_container, const TreeNode& tree) {
  return decide_split(event_container,
                      find_placement(tree, event_container.id, parent_for(event_container.layout)));
}

}  // namespace brantwell
