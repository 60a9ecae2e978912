#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brantwell::testing {

/// A rectangle as i3 writes it, in pixels.
struct Rect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

/// The X properties i3 reports for a window.
struct WindowProperties {
  std::string window_class;
  std::string instance;
  /// WM_WINDOW_ROLE; i3 leaves the key out when the window has none.
  std::optional<std::string> role;
  std::string machine;
  std::string title;
  /// The X window this one is a dialog of.
  std::optional<std::uint64_t> transient_for;
};

/// One container with every field i3 4.22 writes for it in a GET_TREE reply
/// or a window event: the benchmarks' generated trees and the tests' small
/// hand-built ones are made of it, and i3_json writes it.
struct Con {
  std::uint64_t id = 0;
  std::string type = "con";
  std::string orientation = "none";
  std::string scratchpad_state = "none";
  /// The share of the parent; null for containers that are not split children.
  std::optional<double> percent;
  bool urgent = false;
  std::vector<std::string> marks;
  bool focused = false;
  /// The output's name; i3 leaves the key out on the root and on outputs.
  std::optional<std::string> output;
  std::string layout = "splith";
  std::string last_split_layout = "splith";
  std::string border = "normal";
  int current_border_width = -1;
  Rect rect;
  Rect deco_rect;
  /// Written for windows in split containers and for dock areas.
  std::optional<Rect> actual_deco_rect;
  Rect window_rect;
  Rect geometry;
  std::optional<std::string> name;
  /// Workspaces only: their number (-1 for the scratchpad's), then their gaps.
  std::optional<int> num;
  /// The X window id; null for containers without a window.
  std::optional<std::uint64_t> window;
  std::optional<std::string> window_type;
  std::optional<WindowProperties> window_properties;
  std::vector<Con> nodes;
  std::vector<Con> floating_nodes;
  /// Child ids, most recently focused first.
  std::vector<std::uint64_t> focus;
  int fullscreen_mode = 0;
  std::string floating = "auto_off";
  /// The swallow criteria, as raw JSON.
  std::string swallows = "[]";
  /// The window's shell, which sway writes last and i3 never writes.
  std::optional<std::string> shell;
};

/// A window container named `name` whose window is `width` by `height`, the
/// other fields filled in plausibly: the tests' building block. Its X window
/// id is `id` + 1000, which tells the two apart in a command.
Con window(std::uint64_t id, std::string name, std::uint32_t width, std::uint32_t height);

/// A container of `type` with `layout` holding `nodes`, without a window.
Con container(std::uint64_t id, std::string layout, std::vector<Con> nodes,
              std::string type = "con");

/// A tree in which `window` is the only child of a workspace whose layout is
/// `parent_layout`, under the usual root, output and content containers.
Con tree_with(const Con& window, const std::string& parent_layout);

}  // namespace brantwell::testing
