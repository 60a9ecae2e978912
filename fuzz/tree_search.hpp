// tree_search.hpp: the search of a decoded tree for one container, and the decision over
// it: the reference that the program's one-pass reading is held to.
#pragma once

#include <cstdint>

#include "layout/placement.hpp"
#include "layout/split_decision.hpp"
#include "tree_node.hpp"

namespace brantwell {

/// Searches `node`'s tiling subtree, depth first and in list order, for the
/// container with identity `target_id`; `parent` stands for the parent of
/// `node` itself. Gives the placement of the first match, with the largest
/// parent of any match, or NotTiled when no container of the subtree has
/// that identity. A match's subtree is not entered. Floating children are
/// never visited, so a floating window, a floating container and all of the
/// scratchpad count as not tiled. Walks with an explicit stack, so the depth
/// of the tree is bounded by memory only.
Placement find_placement(const TreeNode& node, std::uint64_t target_id, Parent parent);

/// What the focus on `event_container` comes to, searching the decoded `tree`.
SplitDecision decide_split(const Container& event_container, const TreeNode& tree);

}  // namespace brantwell
