/*
 * Turns a focused container and its place in the tree into at most one split command. The tree
 * serves only the parent search; the shape and the target come from the event's container. Of the
 * search's three results, only a found container with a false flag goes on to a direction and a
 * target.
 */
#include "layout/split_decision.hpp"

#include <utility>
#include <vector>

namespace brantwell {

bool first_flag(const TreeNode& event_container) {
  return is_tabbed_or_stacked(event_container.layout);
}

std::optional<bool> has_tabbed_parent(const TreeNode& node, std::uint64_t target_id, bool flag) {
  // Each entry is a node still to visit and the flag its parent hands down.
  // Children are pushed last first, so they are popped in list order.
  std::vector<std::pair<const TreeNode*, bool>> pending{{&node, flag}};
  // Keeps a false match while the search goes on, since a later duplicate under a tabbed parent
  // must still win.
  std::optional<bool> found;
  while (!pending.empty()) {
    auto [current, inherited] = pending.back();
    pending.pop_back();
    if (current->id == target_id) {
      if (inherited) {
        return true;
      }
      found = false;
      continue;
    }
    // Replaces the inherited flag instead of adding to it: with tabbed 1 over split 2 over target
    // 42, node 2 inherits true but 42 inherits false.
    const bool child_flag = is_tabbed_or_stacked(current->layout);
    for (auto child = current->nodes.rbegin(); child != current->nodes.rend(); ++child) {
      pending.emplace_back(&*child, child_flag);
    }
  }
  return found;
}

SplitDirection split_for(const Rectangle& window_rect) {
  return window_rect.width > window_rect.height ? SplitDirection::Horizontal
                                                : SplitDirection::Vertical;
}

SplitDecision decide_split(const TreeNode& event_container, const TreeNode& tree) {
  return decide_split(event_container,
                      has_tabbed_parent(tree, event_container.id, first_flag(event_container)));
}

SplitDecision decide_split(const TreeNode& event_container, std::optional<bool> tabbed) {
  // Not found is reported as false too, so tabbed_parent alone does not tell a floating container
  // from a tiled one.
  if (!tabbed || *tabbed) {
    return {tabbed.value_or(false), std::nullopt};
  }
  const SplitDirection direction = split_for(event_container.window_rect);
  // Tested before the window id, because an XWayland container has both and must be aimed at by
  // container id.
  if (event_container.has_shell) {
    return {false, Command{Aim::ContainerId, event_container.id, direction}};
  }
  if (event_container.window) {
    return {false, Command{Aim::WindowId, *event_container.window, direction}};
  }
  return {false, std::nullopt};
}

}  // namespace brantwell
