#include "tree_builder.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

#include "random.hpp"
#include "window_catalogue.hpp"

namespace brantwell::bench {
namespace {

constexpr std::uint32_t kOutputWidth = 1920;
constexpr std::uint32_t kOutputHeight = 1080;
constexpr std::uint32_t kDecorationHeight = 18;
/// Below this depth under a workspace, containers hold windows only.
constexpr int kMaxDepth = 4;

constexpr std::array<const char*, 4> kOutputNames = {"eDP-1", "HDMI-1", "DP-1", "DP-2"};
constexpr std::array<const char*, 6> kWorkspaceLabels = {"",       ": web",  ": ✉ mail",
                                                         ": code", ": 音楽", ": chat"};
constexpr std::array<Rect, 6> kGeometries = {{
    {0, 0, 640, 480},
    {0, 0, 800, 600},
    {0, 0, 1024, 768},
    {0, 0, 484, 316},
    {0, 0, 300, 200},
    {0, 0, 1280, 720},
}};

std::uint32_t shrink(std::uint32_t size, std::uint32_t by) { return size > by ? size - by : 0; }

/// Where the `index`-th of `count` children of a container with `layout` and
/// `rect` is drawn.
Rect child_rect(const std::string& layout, const Rect& rect, std::size_t index, std::size_t count) {
  const auto i = static_cast<std::uint32_t>(index);
  const auto n = static_cast<std::uint32_t>(count);
  const bool last = index + 1 == count;
  if (layout == "splith") {
    const std::uint32_t share = rect.width / n;
    return {rect.x + i * share, rect.y, last ? rect.width - i * share : share, rect.height};
  }
  if (layout == "splitv") {
    const std::uint32_t share = rect.height / n;
    return {rect.x, rect.y + i * share, rect.width, last ? rect.height - i * share : share};
  }
  const std::uint32_t tabs = layout == "stacked" ? n * kDecorationHeight : kDecorationHeight;
  return {rect.x, rect.y + tabs, rect.width, shrink(rect.height, tabs)};
}

/// Where the title bar of the `index`-th of `count` children of a container
/// with `layout` is drawn, relative to the child (split) or the parent.
Rect decoration(const std::string& layout, const Rect& rect, std::size_t index, std::size_t count) {
  const auto i = static_cast<std::uint32_t>(index);
  if (layout == "tabbed") {
    const std::uint32_t share = rect.width / static_cast<std::uint32_t>(count);
    return {i * share, 0, share, kDecorationHeight};
  }
  if (layout == "stacked") return {0, i * kDecorationHeight, rect.width, kDecorationHeight};
  return {0, 0, rect.width, kDecorationHeight};
}

/// Builds one tree, drawing every choice from one random sequence.
class Builder {
 public:
  explicit Builder(std::uint64_t seed) : random_(seed) {}

  /// The tree of `outline`; call once.
  BuiltTree build(const TreeOutline& outline) {
    const std::size_t workspaces = outline.outputs * outline.workspaces_per_output;
    // The root, "__i3" with its content, scratchpad workspace, floating
    // container and window, four containers per output and the workspaces.
    const std::size_t fixed = 6 + 4 * outline.outputs + workspaces;
    if (outline.containers < fixed + workspaces)
      throw std::invalid_argument("tree outline too small");

    Con root = make("root");
    root.orientation = "horizontal";
    root.name = "root";
    root.rect = {0, 0, kOutputWidth * static_cast<std::uint32_t>(outline.outputs), kOutputHeight};
    const double output_share = 1.0 / static_cast<double>(outline.outputs + 1);
    root.nodes.push_back(internal_output(output_share));

    left_ = outline.containers - fixed;
    workspaces_left_ = workspaces;
    for (std::size_t o = 0; o < outline.outputs; ++o) {
      root.nodes.push_back(output(o, output_share, outline.workspaces_per_output));
    }
    // i3 lists the outputs most recently focused first, "__i3" last.
    for (std::size_t i = root.nodes.size(); i-- > 1;) root.focus.push_back(root.nodes[i].id);
    root.focus.push_back(root.nodes[0].id);

    if (created_ != outline.containers) throw std::logic_error("container count off");
    Con* focused = find(root, focused_id_);
    focused->focused = true;
    Con focused_window = *focused;
    return {std::move(root), std::move(focused_window)};
  }

 private:
  /// A container of `type` with a fresh id, counted.
  Con make(const char* type) {
    ++created_;
    next_id_ += 16 * (64 + random_.below(1024));
    Con con;
    con.id = next_id_;
    con.type = type;
    return con;
  }

  /// The ids of the children of `con`, the one focused last first.
  std::vector<std::uint64_t> focus_order(const Con& con) {
    std::vector<std::uint64_t> ids;
    for (const Con& child : con.nodes) ids.push_back(child.id);
    for (const Con& child : con.floating_nodes) ids.push_back(child.id);
    if (!ids.empty()) {
      std::rotate(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(random_.below(ids.size())),
                  ids.end());
    }
    return ids;
  }

  /// i3's own output "__i3", which holds the scratchpad workspace.
  Con internal_output(double share) {
    Con output = make("output");
    output.layout = "output";
    output.percent = share;
    output.name = "__i3";
    output.rect = {0, 0, kOutputWidth, kOutputHeight};
    Con content = make("con");
    content.orientation = "horizontal";
    content.output = "__i3";
    content.name = "content";
    Con scratch = make("workspace");
    scratch.output = "__i3";
    scratch.name = "__i3_scratch";
    scratch.num = -1;
    scratch.fullscreen_mode = 1;
    Con floating = floating_container("__i3", {640, 270, 644, 540});
    floating.scratchpad_state = "changed";
    scratch.floating_nodes.push_back(std::move(floating));
    scratch.focus = focus_order(scratch);
    content.nodes.push_back(std::move(scratch));
    content.focus = focus_order(content);
    output.nodes.push_back(std::move(content));
    output.focus = focus_order(output);
    return output;
  }

  /// Output number `index` with its dock areas and `workspaces` workspaces,
  /// which share the containers still to be made with the workspaces after them.
  Con output(std::size_t index, double share, std::size_t workspaces) {
    Con output = make("output");
    output.layout = "output";
    output.percent = share;
    output.name = kOutputNames[index % kOutputNames.size()];
    output.rect = {kOutputWidth * static_cast<std::uint32_t>(index), 0, kOutputWidth,
                   kOutputHeight};
    output.nodes.push_back(dock_area(*output.name, "topdock", output.rect, 2));
    Con content = make("con");
    content.orientation = "horizontal";
    content.output = output.name;
    content.name = "content";
    content.rect = output.rect;
    for (std::size_t w = 0; w < workspaces; ++w) {
      std::size_t budget = left_ / workspaces_left_;
      if (workspaces_left_ > 1) budget = budget / 2 + random_.below(budget);
      budget = std::clamp<std::size_t>(budget, 1, left_ - (workspaces_left_ - 1));
      left_ -= budget;
      --workspaces_left_;
      const int number = static_cast<int>(index * workspaces + w + 1);
      content.nodes.push_back(workspace(*output.name, output.rect, number, budget));
    }
    content.focus = focus_order(content);
    output.nodes.push_back(std::move(content));
    const Rect bottom = {output.rect.x, kOutputHeight, kOutputWidth, 0};
    output.nodes.push_back(dock_area(*output.name, "bottomdock", bottom, 3));
    output.focus = {output.nodes[1].id};
    return output;
  }

  /// A dock area for bars, empty, swallowing docks of kind `dock`.
  Con dock_area(const std::string& output, const char* name, const Rect& rect, int dock) {
    Con dock_area = make("dockarea");
    dock_area.layout = "dockarea";
    dock_area.output = output;
    dock_area.name = name;
    dock_area.rect = rect;
    dock_area.actual_deco_rect = Rect{};
    dock_area.swallows = "[{\"dock\":" + std::to_string(dock) + ",\"insert_where\":2}]";
    return dock_area;
  }

  /// Workspace `number`, holding `budget` containers below it.
  Con workspace(const std::string& output, const Rect& rect, int number, std::size_t budget) {
    Con workspace = make("workspace");
    workspace.layout = random_.chance(70) ? "splith" : "splitv";
    workspace.last_split_layout = workspace.layout;
    workspace.orientation = workspace.layout == "splith" ? "horizontal" : "vertical";
    workspace.output = output;
    workspace.name =
        std::to_string(number) + kWorkspaceLabels[random_.below(kWorkspaceLabels.size())];
    workspace.num = number;
    workspace.fullscreen_mode = 1;
    workspace.rect = rect;
    if (budget >= 4 && random_.chance(30)) {
      const Rect floating_rect = {rect.x + 600, rect.y + 300, 644, 524};
      workspace.floating_nodes.push_back(floating_container(output, floating_rect));
      budget -= 2;
    }
    fill(workspace, budget, 0);
    workspace.focus = focus_order(workspace);
    return workspace;
  }

  /// A floating container holding a dialog of the window created last.
  Con floating_container(const std::string& output, const Rect& rect) {
    const std::uint64_t owner = last_client_;
    Con floating = make("floating_con");
    floating.orientation = "horizontal";
    floating.output = output;
    floating.rect = rect;
    Con child = window(output, "splith", rect, 0, 1);
    child.percent = 1.0;
    child.floating = "user_on";
    child.window_type = "dialog";
    if (owner != 0) child.window_properties->transient_for = owner;
    floating.nodes.push_back(std::move(child));
    floating.focus = focus_order(floating);
    return floating;
  }

  /// Gives `parent` children holding `budget` containers in all: windows,
  /// and split, tabbed and stacked containers filled in turn.
  void fill(Con& parent, std::size_t budget, int depth) {
    std::vector<std::size_t> parts;
    if (depth >= kMaxDepth || budget <= 2) {
      parts.assign(budget, 1);
    } else {
      const std::size_t count = std::min<std::size_t>(2 + random_.below(4), budget);
      parts.assign(count, 1);
      for (std::size_t rest = budget - count; rest > 0; --rest) ++parts[random_.below(count)];
    }
    const double share = 1.0 / static_cast<double>(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const Rect rect = child_rect(parent.layout, parent.rect, i, parts.size());
      if (parts[i] == 1) {
        Con child = window(*parent.output, parent.layout, rect, i, parts.size());
        child.percent = share;
        if (!is_tabbed_or_stacked(parent.layout)) focused_id_ = child.id;
        parent.nodes.push_back(std::move(child));
        continue;
      }
      Con child = make("con");
      const std::size_t pick = random_.below(10);
      child.layout = pick < 4 ? "splith" : pick < 7 ? "splitv" : pick < 9 ? "tabbed" : "stacked";
      child.orientation =
          child.layout == "splith" || child.layout == "tabbed" ? "horizontal" : "vertical";
      if (child.layout == "splitv") child.last_split_layout = "splitv";
      child.output = parent.output;
      child.percent = share;
      child.rect = rect;
      fill(child, parts[i] - 1, depth + 1);
      child.focus = focus_order(child);
      parent.nodes.push_back(std::move(child));
    }
  }

  /// True for the layouts that show one child at a time.
  static bool is_tabbed_or_stacked(const std::string& layout) {
    return layout == "tabbed" || layout == "stacked";
  }

  /// A window drawn at `rect` as child `index` of `count` of a container with
  /// `parent_layout`.
  Con window(const std::string& output, const std::string& parent_layout, const Rect& rect,
             std::size_t index, std::size_t count) {
    Con window = make("con");
    const auto& apps = applications();
    const Application& app = apps[random_.below(apps.size())];
    const std::string title(app.titles[random_.below(app.titles.size())]);
    window.output = output;
    window.rect = rect;
    window.current_border_width = 2;
    const bool tabs = is_tabbed_or_stacked(parent_layout);
    const std::size_t border = random_.below(20);
    if (border < 14 || tabs) {
      window.deco_rect = decoration(parent_layout, rect, index, count);
      window.window_rect = {2, tabs ? 0 : kDecorationHeight, shrink(rect.width, 4),
                            shrink(rect.height, tabs ? 2 : kDecorationHeight + 2)};
    } else if (border < 19) {
      window.border = "pixel";
      window.window_rect = {2, 2, shrink(rect.width, 4), shrink(rect.height, 4)};
    } else {
      window.border = "none";
      window.current_border_width = 0;
      window.window_rect = {0, 0, rect.width, rect.height};
    }
    if (!tabs) window.actual_deco_rect = window.deco_rect;
    window.geometry = kGeometries[random_.below(kGeometries.size())];
    window.name = title;
    last_client_ = (next_client_++ << 21) | 3;
    window.window = last_client_;
    window.window_type = random_.chance(85) ? "normal" : "unknown";
    WindowProperties properties;
    properties.window_class = app.window_class;
    properties.instance = app.instance;
    if (!app.role.empty()) properties.role = std::string(app.role);
    properties.machine = "vm";
    properties.title = title;
    window.window_properties = std::move(properties);
    if (random_.chance(5)) window.marks.push_back("_" + std::to_string(next_client_));
    window.urgent = random_.chance(2);
    return window;
  }

  /// The container with `id` in the subtree of `con`, or null.
  static Con* find(Con& con, std::uint64_t id) {
    if (con.id == id) return &con;
    for (auto* list : {&con.nodes, &con.floating_nodes}) {
      for (Con& child : *list) {
        if (Con* found = find(child, id)) return found;
      }
    }
    return nullptr;
  }

  Random random_;
  /// Ids grow the way the addresses of i3's containers do.
  std::uint64_t next_id_ = 94668413950000;
  /// The X server gives each client a range of window ids.
  std::uint64_t next_client_ = 3;
  /// The X window made last.
  std::uint64_t last_client_ = 0;
  /// The last tiling window so far, in tree order, whose parent is split.
  std::uint64_t focused_id_ = 0;
  std::size_t created_ = 0;
  /// Containers still to be made below the workspaces still to be made.
  std::size_t left_ = 0;
  std::size_t workspaces_left_ = 0;
};

}  // namespace

BuiltTree build_tree(const TreeOutline& outline) { return Builder(outline.seed).build(outline); }

}  // namespace brantwell::bench
