// container.hpp: the window manager's records that the program decodes: a container's
// own fields, its layout and type, its rectangles.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace brantwell {

/// A rectangle of the window manager, in pixels. The position may be
/// negative: a window dragged past the left or top edge, or a decoration
/// placed relative to a parent that has moved; so may sway's height of a
/// container narrower than its title bar.
struct Rectangle {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
};

/// How a container arranges its children, numbered in the order the program uses.
enum class ContainerLayout : std::uint8_t {
  SplitH = 0,
  SplitV = 1,
  Stacked = 2,
  Tabbed = 3,
  DockArea = 4,
  Output = 5,
  /// sway's layout of a container that holds a window: it has no children.
  None = 6,
  /// A layout the program does not know, as a newer window manager may
  /// write: whether it shows one child at a time cannot be told.
  Unknown = 7,
};

/// What kind of container a node is, numbered in the order the program uses.
enum class NodeType : std::uint8_t {
  Root = 0,
  Output = 1,
  Con = 2,
  /// The container of a floating window (on i3, the wrapper around it).
  FloatingCon = 3,
  Workspace = 4,
  DockArea = 5,
  /// A type the program does not know, as a newer window manager may write.
  Unknown = 6,
};

/// The fields of one container that the program reads or passes on: those of
/// a window event's container, and of each node of a tree as the tests'
/// whole-tree decode keeps them.
struct Container {
  /// The window manager's number for the container: the search finds the
  /// focused container by it and the command names it as [con_id=N].
  std::uint64_t id = 0;
  /// What kind of container it is: a floating window's own container gets no
  /// split.
  NodeType type = NodeType::Con;
  /// How the container arranges its tiling children: the children of a
  /// stacked or tabbed one get no split.
  ContainerLayout layout = ContainerLayout::SplitH;
  /// Where the container's window is drawn, relative to the container: its
  /// longer side is the direction of the split.
  Rectangle window_rect;
  /// Whether the container fills its output or the whole screen
  /// (`fullscreen_mode` other than 0, a value the program does not know
  /// included): a fullscreen container gets no split.
  bool fullscreen = false;
  /// The container's title, for the log line of each focus event; absent when
  /// the window manager sends none.
  std::optional<std::string> name;
  /// The X window the container holds; absent for a container without one
  /// and for a Wayland window.
  std::optional<std::uint64_t> window;
  /// True when the node names its window's shell, as sway does for every
  /// window and i3 never does.
  bool has_shell = false;
};

}  // namespace brantwell
