#pragma once

#include <cstdint>
#include <optional>

#include "layout/tree_node.hpp"
#include "supervision/command.hpp"

namespace brantwell {

/// The flag the search starts with: true when `event_container` itself is
/// stacked or tabbed. It only matters when the tree's root is the container.
bool first_flag(const TreeNode& event_container);

/// Searches `node`'s tiling subtree, depth first and in list order, for a
/// container with identity `target_id` whose direct parent is stacked or
/// tabbed; `flag` stands for the parent of `node` itself. A match under any
/// other parent does not end the search, and its subtree is not entered.
/// Floating children are never visited. Walks with an explicit stack, so the
/// depth of the tree is bounded by memory only.
bool has_tabbed_parent(const TreeNode& node, std::uint64_t target_id, bool flag);

/// True when `container` is a floating window's own container, as sway
/// reports it in the focus event. Splitting it would wrap the window in a
/// floating split container, and the next window would then tile inside it.
bool is_floating_container(const TreeNode& container);

/// The split along the longer side of `window_rect`: horizontal when it is
/// strictly wider than tall, vertical otherwise.
SplitDirection split_for(const Rectangle& window_rect);

/// What the focus on a container comes to.
struct SplitDecision {
  /// Whether the container's direct parent is stacked or tabbed, which the
  /// log line of each focus event reports.
  bool tabbed_parent = false;
  /// The split to send, if any.
  std::optional<Command> command;
};

/// What to do when `event_container` receives the focus, given the freshly
/// fetched `tree`: nothing when it sits directly in a stacked or tabbed
/// container or is a floating window's own container, otherwise the split
/// along its window's longer side, aimed at the container itself so that it
/// lands there even if the focus has moved on. The one rule: the sender loop
/// and the tests both decide with it.
SplitDecision decide_split(const TreeNode& event_container, const TreeNode& tree);

}  // namespace brantwell
