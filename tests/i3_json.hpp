#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brantwell::testing {

/// A container for building i3-shaped JSON in tests: the fields the program
/// reads, with every other key that i3 4.22 writes filled in plausibly.
struct Con {
  std::uint64_t id = 1;
  std::string layout = "splith";
  std::optional<std::string> name;
  std::uint64_t width = 800;            ///< of the window_rect
  std::uint64_t height = 600;           ///< of the window_rect
  std::optional<std::uint64_t> window;  ///< the X window id; none for a container without one
  std::optional<std::string> shell;     ///< sway's shell of the window; i3 writes none
  std::vector<Con> nodes;
  std::vector<Con> floating_nodes;
  std::string type = "con";
};

/// A window container named `name` whose window is `width` by `height`; its
/// X window id is `id` + 1000, which tells the two apart in a command.
Con window(std::uint64_t id, std::string name, std::uint64_t width, std::uint64_t height);

/// A container of `type` with `layout` holding `nodes`.
Con container(std::uint64_t id, std::string layout, std::vector<Con> nodes,
              std::string type = "con");

/// The container as i3 writes it in a tree or an event.
std::string to_json(const Con& con);

/// A window event payload: {"change": change, "container": con}.
std::string window_event_json(const std::string& change, const Con& con);

/// A tree in which `window` is the only child of a workspace whose layout is
/// `parent_layout`, under the usual root, output and content containers.
Con tree_with(const Con& window, const std::string& parent_layout);

}  // namespace brantwell::testing
