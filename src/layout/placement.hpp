// placement.hpp: where the focused container sits in the fetched tree, and its shape there.
#pragma once

#include <cstdint>

#include "layout/container.hpp"

namespace brantwell {

/// What the direct parent of the focused container is, as far as a split of
/// the container goes, ordered so that the larger of two answers wins when a
/// tree holds the container's identity twice.
enum class Parent : std::uint8_t {
  /// The container is not in the tiling tree: it floats, is in the
  /// scratchpad, or has gone.
  NotTiled = 0,
  /// A container that shows all its children: a split, an output, a dock area.
  Split = 1,
  /// A container whose layout the program does not know; it may show one
  /// child at a time, so its children get no split.
  UnknownLayout = 2,
  /// A tabbed or stacked container, which shows one child at a time: its
  /// children get no split.
  TabbedOrStacked = 3,
};

/// What a container with `layout` is to its children.
constexpr Parent parent_for(ContainerLayout layout) {
  switch (layout) {
    case ContainerLayout::Stacked:
    case ContainerLayout::Tabbed: return Parent::TabbedOrStacked;
    case ContainerLayout::Unknown: return Parent::UnknownLayout;
    default: return Parent::Split;
  }
}

/// What the tree fetched for a focus event says of the focused container.
/// The shape is the tree's, not the event's: sway's focus event still
/// carries the container's size from before a neighbour closed or moved away,
/// while the tree fetched for it has the new one.
struct Placement {
  Parent parent = Parent::NotTiled;
  /// The size of the container's window: its longer side is the split.
  std::int64_t width = 0;
  std::int64_t height = 0;
  /// Whether the container is fullscreen, which gets no split.
  bool fullscreen = false;

  bool operator==(const Placement&) const = default;
};

/// The placement of a container found under `parent` with the tree's `node`.
constexpr Placement placed(Parent parent, const Container& node) {
  return {parent, node.window_rect.width, node.window_rect.height, node.fullscreen};
}

/// The answers for two parts of one tree, `earlier` before `later` in the
/// order of a depth-first walk, joined: the larger parent, and the shape of
/// the first match.
constexpr Placement join(const Placement& earlier, const Placement& later) {
  Placement joined = earlier.parent != Parent::NotTiled ? earlier : later;
  joined.parent = earlier.parent > later.parent ? earlier.parent : later.parent;
  return joined;
}

}  // namespace brantwell
