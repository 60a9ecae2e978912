/*
 * Builds small container trees by hand for the tests. Windows and containers start from the same
 * base values and overwrite what sets them apart, and a full tree is nested from the window
 * outwards.
 */
#include "i3_tree.hpp"

namespace brantwell::testing {
namespace {

/// A container with the values every hand-built one shares.
Con plain(std::uint64_t id) {
  Con con;
  con.id = id;
  con.percent = 0.5;
  con.output = "screen";
  con.current_border_width = 2;
  con.rect = {0, 0, 960, 1080};
  con.actual_deco_rect = Rect{};
  con.window_type = "normal";
  return con;
}

}  // namespace

Con window(std::uint64_t id, std::string name, std::uint32_t width, std::uint32_t height) {
  Con con = plain(id);
  con.window = id + 1000;
  con.window_rect = {0, 0, width, height};
  con.geometry = con.window_rect;
  // The title copies the name, so this must come before the move below, which would leave it
  // unspecified.
  con.window_properties =
      WindowProperties{"XLogo", "xlogo", std::nullopt, "vm", name, std::nullopt};
  con.name = std::move(name);
  return con;
}

Con container(std::uint64_t id, std::string layout, std::vector<Con> nodes, std::string type) {
  Con con = plain(id);
  con.window_rect = {0, 0, 800, 600};
  con.geometry = con.window_rect;
  con.layout = std::move(layout);
  con.nodes = std::move(nodes);
  con.type = std::move(type);
  return con;
}

// Uses the ids 600 to 900 for the levels around the window, so the window needs another id to stay
// distinguishable.
Con tree_with(const Con& window, const std::string& parent_layout) {
  Con workspace = container(900, parent_layout, {window}, "workspace");
  Con content = container(800, "splith", {workspace});
  Con output = container(700, "output", {content}, "output");
  return container(600, "splith", {output}, "root");
}

}  // namespace brantwell::testing
