#pragma once

#include <cstdint>
#include <optional>

#include "layout/tree_node.hpp"
#include "supervision/command.hpp"

namespace brantwell {

/// The flag the search starts with: true when `event_container` itself is
/// stacked or tabbed. It only matters when the tree's root is the container.
bool first_flag(const TreeNode& event_container);

/// Searches `node`'s tiling subtree, depth first and in list order, for the
/// container with identity `target_id`; `flag` stands for the parent of
/// `node` itself. Gives whether a match's direct parent is stacked or tabbed
/// (true when any match's is), or nothing when no container of the subtree
/// has that identity. A match's subtree is not entered. Floating children are
/// never visited, so a floating window, a floating container and all of the
/// scratchpad count as not found. Walks with an explicit stack, so the depth
/// of the tree is bounded by memory only.
std::optional<bool> has_tabbed_parent(const TreeNode& node, std::uint64_t target_id, bool flag);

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
/// fetched `tree`: nothing when the container is not tiled in the tree (it
/// floats, is in the scratchpad or has gone) or sits directly in a stacked or
/// tabbed container, otherwise the split along its window's longer side,
/// aimed at the container so that it lands there even if the focus has moved
/// on: by container id on sway (a node with a shell), by X window id on i3,
/// and nothing for a container of i3's without a window.
SplitDecision decide_split(const TreeNode& event_container, const TreeNode& tree);

/// The same, given what has_tabbed_parent gives for `event_container` in the
/// tree (as JsonDecoder::tiled_parent_of reads it from the reply).
SplitDecision decide_split(const TreeNode& event_container, std::optional<bool> tabbed_parent);

}  // namespace brantwell
