/*
 * Turns Con values into the JSON text of a tree or an event by joining strings. to_json writes one
 * container and list calls it again for the children, so a single call on the root yields the
 * whole tree. window, container and tree_with assemble the Con values it takes; nothing is kept
 * between calls.
 */
#include "i3_json.hpp"

namespace brantwell::testing {
namespace {

// Escapes just quotes and backslashes: a"b becomes "a\"b". Control characters pass through
// unchanged, so the text must hold none for the JSON to be valid.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string rect(std::uint64_t width, std::uint64_t height) {
  return R"({"x":0,"y":0,"width":)" + std::to_string(width) + R"(,"height":)" +
         std::to_string(height) + "}";
}

std::string list(const std::vector<Con>& cons) {
  std::string out = "[";
  for (const auto& con : cons) {
    // The bracket alone has size 1, so no comma precedes the first element.
    if (out.size() > 1) out += ',';
    out += to_json(con);
  }
  return out + "]";
}

}  // namespace

std::string to_json(const Con& con) {
  std::string name = con.name ? quoted(*con.name) : "null";
  // Depends on the name, not on the window id: a named Con whose window is reset still gets
  // properties.
  std::string window_properties =
      con.name ? R"({"class":"XLogo","instance":"xlogo","machine":"vm","title":)" +
                     quoted(*con.name) + R"(,"transient_for":null})"
               : "null";
  // rect is 960 by 1080 whatever the Con holds; its width and height go to window_rect and
  // geometry. An unset shell omits the key instead of writing null.
  return R"({"id":)" + std::to_string(con.id) + R"(,"type":)" + quoted(con.type) +
         R"(,"orientation":"none","scratchpad_state":"none","percent":0.5,"urgent":false,"marks":[],)"
         R"("focused":false,"output":"screen","layout":)" +
         quoted(con.layout) +
         R"(,"workspace_layout":"default","last_split_layout":"splith","border":"normal",)"
         R"("current_border_width":2,"rect":)" +
         rect(960, 1080) + R"(,"deco_rect":)" + rect(0, 0) + R"(,"actual_deco_rect":)" +
         rect(0, 0) + R"(,"window_rect":)" + rect(con.width, con.height) + R"(,"geometry":)" +
         rect(con.width, con.height) + R"(,"name":)" + name +
         R"(,"window_icon_padding":-1,"window":)" +
         (con.window ? std::to_string(*con.window) : "null") +
         R"(,"window_type":"normal","window_properties":)" + window_properties + R"(,"nodes":)" +
         list(con.nodes) + R"(,"floating_nodes":)" + list(con.floating_nodes) +
         R"(,"focus":[],"fullscreen_mode":0,"sticky":false,"floating":"auto_off","swallows":[])" +
         (con.shell ? R"(,"shell":)" + quoted(*con.shell) : "") + "}";
}

std::string window_event_json(const std::string& change, const Con& con) {
  return R"({"change":)" + quoted(change) + R"(,"container":)" + to_json(con) + "}";
}

Con window(std::uint64_t id, std::string name, std::uint64_t width, std::uint64_t height) {
  Con con;
  con.id = id;
  con.window = id + 1000;
  con.name = std::move(name);
  con.width = width;
  con.height = height;
  return con;
}

Con container(std::uint64_t id, std::string layout, std::vector<Con> nodes, std::string type) {
  Con con;
  con.id = id;
  con.layout = std::move(layout);
  con.nodes = std::move(nodes);
  con.type = std::move(type);
  return con;
}

Con tree_with(const Con& window, const std::string& parent_layout) {
  // Built from the inside out, as each container takes its children by value. The window's id must
  // differ from the wrappers' 600 to 900 to stay unique.
  Con workspace = container(900, parent_layout, {window}, "workspace");
  Con content = container(800, "splith", {workspace});
  Con output = container(700, "output", {content}, "output");
  return container(600, "splith", {output}, "root");
}

}  // namespace brantwell::testing
