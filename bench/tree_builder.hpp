#pragma once

#include <cstddef>
#include <cstdint>

#include "i3_tree.hpp"

namespace brantwell::bench {

// The containers the generated trees are made of, as the tests build theirs.
using testing::Con;
using testing::Rect;
using testing::WindowProperties;

/// The outline of a generated tree.
struct TreeOutline {
  /// Outputs besides i3's own "__i3" output.
  std::size_t outputs;
  std::size_t workspaces_per_output;
  /// Containers in the whole tree, the root included.
  std::size_t containers;
  std::uint64_t seed;
};

/// A generated tree and a copy of its focused window.
struct BuiltTree {
  Con root;
  /// The last tiling window in tree order whose parent is a split container,
  /// so that finding it visits the whole tree and its focus yields a command.
  Con focused_window;
};

/// Builds the tree `outline` describes, shaped as i3 4.22 builds one: the
/// root, the "__i3" output with the scratchpad workspace and a scratchpad
/// window, then per output two dock areas and a content container with the
/// workspaces, which hold windows in nested split, tabbed and stacked
/// containers and in floating containers. The same outline gives the same tree.
BuiltTree build_tree(const TreeOutline& outline);

}  // namespace brantwell::bench
