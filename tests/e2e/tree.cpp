#include "tree.hpp"

#include <optional>
#include <stdexcept>

#include "text/utf8.hpp"

namespace brantwell::testing {

namespace {

using simdjson::dom::element;

/// Depth-first search below `node` for a child that satisfies `match`; gives
/// the child and its parent.
template <typename Match>
std::optional<std::pair<element, element>> find_child(element node, const Match& match) {
  for (const char* list : {"nodes", "floating_nodes"}) {
    for (element child : node[list].get_array()) {
      if (match(child)) return std::pair{child, node};
      if (auto found = find_child(child, match)) return found;
    }
  }
  return std::nullopt;
}

/// The search for the container with identity `id`; throws when it is absent.
std::pair<element, element> find_id(element root, std::uint64_t id) {
  auto found = find_child(root, [id](element node) { return id_of(node) == id; });
  if (!found) throw std::runtime_error("no container " + std::to_string(id) + " in the tree");
  return *found;
}

}  // namespace

Tree::Tree(const std::string& json)
    : parser_(std::make_unique<simdjson::dom::parser>()),
      root_(parser_->parse(decode_utf8_lossy(json))) {}

element Tree::node(std::uint64_t id) const { return find_id(root_, id).first; }

element Tree::parent(std::uint64_t id) const { return find_id(root_, id).second; }

element Tree::workspace(std::string_view name) const {
  auto found = find_child(root_, [name](element node) {
    return node["type"].get_string().value() == "workspace" &&
           node["name"].get_string().value() == name;
  });
  if (!found) throw std::runtime_error("no workspace " + std::string(name) + " in the tree");
  return found->first;
}

std::uint64_t id_of(element node) { return node["id"].get_uint64(); }

std::string_view layout_of(element node) { return node["layout"].get_string(); }

Rect rect_of(element node) {
  const element rect = node["rect"];
  return {rect["x"].get_int64(), rect["y"].get_int64(), rect["width"].get_uint64(),
          rect["height"].get_uint64()};
}

std::string outline(element node) {
  // An X window has its window's id; sway gives every window, Wayland ones
  // too, the pid of its client.
  if (!node["window"].is_null() || node["pid"].error() == simdjson::SUCCESS) {
    return std::string(node["name"].get_string().value());
  }
  std::string text(layout_of(node));
  text += '[';
  bool first = true;
  for (element child : node["nodes"].get_array()) {
    if (!first) text += ' ';
    first = false;
    text += outline(child);
  }
  return text + ']';
}

}  // namespace brantwell::testing
