#include "json_oracle.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include <simdjson.h>

#include "dom_readable.hpp"

namespace brantwell::fuzzing {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

/// The keys of one kind of object, or the texts of one enumeration.
template <std::size_t N>
using Names = std::array<std::string_view, N>;

/// The parsed form of `json`, valid until the next call.
std::optional<element> parse(std::string_view json) {
  static simdjson::dom::parser parser;
  const auto plain = dom_readable(json);
  element root;
  if (!plain || parser.parse(*plain).get(root) != simdjson::SUCCESS) return std::nullopt;
  return root;
}

/// The position of `text` among `names`.
template <std::size_t N>
std::optional<std::size_t> position(const Names<N>& names, std::string_view text) {
  const auto found = std::find(names.begin(), names.end(), text);
  if (found == names.end()) return std::nullopt;
  return static_cast<std::size_t>(found - names.begin());
}

/// The position among `names` of the string `value`, N for any other
/// string: a newer window manager's value, accepted.
template <std::size_t N>
std::optional<std::size_t> variant(element value, const Names<N>& names) {
  std::string_view text;
  if (value.get_string().get(text) != simdjson::SUCCESS) return std::nullopt;
  return position(names, text).value_or(N);
}

/// Whether `value` is a JSON integer of 64 bits, of either sign.
bool is_integer(element value) {
  return value.type() == element_type::UINT64 || value.type() == element_type::INT64;
}

/// `value` as an unsigned integer: a JSON integer that is not negative.
std::optional<std::uint64_t> unsigned_integer(element value) {
  if (value.type() == element_type::UINT64) return value.get_uint64().value_unsafe();
  if (value.type() == element_type::INT64 && value.get_int64().value_unsafe() >= 0) {
    return static_cast<std::uint64_t>(value.get_int64().value_unsafe());
  }
  return std::nullopt;
}

/// `value` as a signed 64-bit integer.
std::optional<std::int64_t> signed_integer(element value) {
  if (value.type() == element_type::INT64) return value.get_int64().value_unsafe();
  return std::nullopt;
}

/// Calls `field(index, value)` for each key of the object `value` that
/// `keys` lists; the first `required` of them must all be there. Fails when
/// `value` is no object, a key occurs twice, a required key is missing, an
/// unlisted key occurs and `others` is false, or `field` fails.
template <std::size_t N, class Field>
bool read_object(element value, const Names<N>& keys, std::size_t required, bool others,
                 Field&& field) {
  simdjson::dom::object object;
  if (value.get_object().get(object) != simdjson::SUCCESS) return false;
  std::set<std::string> seen;
  std::size_t required_seen = 0;
  for (const auto member : object) {
    std::string bytes = key_bytes(member.key);
    const auto key = position(keys, bytes);
    if (!seen.insert(std::move(bytes)).second) return false;
    if (!key) {
      if (!others) return false;
      continue;
    }
    if (*key < required) ++required_seen;
    if (!field(*key, member.value)) return false;
  }
  return required_seen == required;
}

/// Calls `each(element)` for each element of the array `value`; false when one fails.
template <class Element>
bool read_array(element value, Element&& each) {
  simdjson::dom::array array;
  if (value.get_array().get(array) != simdjson::SUCCESS) return false;
  return std::all_of(array.begin(), array.end(), each);
}

/// Stores `value` in `out`, when there is one.
template <class T, class U>
bool store(const std::optional<T>& value, U& out) {
  if (value) out = static_cast<U>(*value);
  return value.has_value();
}

/// The text of a string `value`, kept in `out` when it is given.
bool text(element value, std::optional<std::string>* out) {
  std::string_view content;
  if (value.get_string().get(content) != simdjson::SUCCESS) return false;
  if (out != nullptr) out->emplace(content);
  return true;
}

/// The rectangle that `value` holds.
std::optional<Rectangle> rectangle(element value) {
  constexpr Names<4> kKeys = {"x", "y", "width", "height"};
  Rectangle rectangle;
  std::int64_t* const sides[] = {&rectangle.x, &rectangle.y, &rectangle.width, &rectangle.height};
  if (!read_object(value, kKeys, 4, true, [&](std::size_t key, element side) {
        return store(signed_integer(side), *sides[key]);
      })) {
    return std::nullopt;
  }
  return rectangle;
}

/// Whether `value` is a valid object of window properties.
bool window_properties(element value) {
  // i3 also writes "machine", the host that the window's client runs on.
  // sway writes "window_type", always a string, for X windows that set one.
  constexpr Names<7> kKeys = {"title",         "instance", "class",      "window_role",
                              "transient_for", "machine",  "window_type"};
  constexpr std::size_t kWindowType = 6;
  // Other keys are a newer window manager's: accepted, whatever their value.
  return read_object(value, kKeys, 0, true, [](std::size_t key, element property) {
    return property.is_null() || property.is_string() ||
           (key != kWindowType && is_integer(property));
  });
}

std::optional<TreeNode> node(element value);

/// Reads the array of nodes `value` into `out`.
bool children(element value, std::vector<TreeNode>& out) {
  return read_array(value, [&](element child) {
    auto decoded = node(child);
    if (decoded) out.push_back(std::move(*decoded));
    return decoded.has_value();
  });
}

/// The keys of a node, the required ones first.
enum NodeKey {
  kId,
  kType,
  kLayout,
  kOrientation,
  kBorder,
  kRect,
  kWindowRect,
  kDecoRect,
  kGeometry,
  kUrgent,
  kFocused,
  kSticky,
  kFocus,
  kFullscreenMode,
  kFloatingNodes,
  kNodes,
  kName,
  kOutput,
  kPercent,
  kWindowProperties,
  kFloating,
  kWindow,
  kShell,
};
constexpr std::size_t kRequiredNodeKeys = kNodes + 1;
constexpr Names<23> kNodeKeys = {
    "id",       "type",        "layout",    "orientation",     "border",
    "rect",     "window_rect", "deco_rect", "geometry",        "urgent",
    "focused",  "sticky",      "focus",     "fullscreen_mode", "floating_nodes",
    "nodes",    "name",        "output",    "percent",         "window_properties",
    "floating", "window",      "shell"};

/// Reads the value of the node key `key` into `node`, checking its rule.
bool node_field(std::size_t key, element value, TreeNode& node) {
  bool flag = false;
  switch (key) {
    case kId: return store(unsigned_integer(value), node.id);
    case kType:
      return store(variant(value, Names<6>{"root", "output", "con", "floating_con", "workspace",
                                           "dockarea"}),
                   node.type);
    case kLayout:
      return store(variant(value, Names<7>{"splith", "splitv", "stacked", "tabbed", "dockarea",
                                           "output", "none"}),
                   node.layout);
    case kOrientation:
      return variant(value, Names<3>{"none", "horizontal", "vertical"}).has_value();
    case kBorder: return variant(value, Names<4>{"normal", "none", "pixel", "csd"}).has_value();
    case kRect:
    case kDecoRect:
    case kGeometry: return rectangle(value).has_value();
    case kWindowRect: return store(rectangle(value), node.window_rect);
    case kUrgent:
    case kFocused:
    case kSticky: return value.get_bool().get(flag) == simdjson::SUCCESS;
    case kFocus:
      return read_array(value, [](element id) { return unsigned_integer(id).has_value(); });
    case kFullscreenMode:
      // Any mode but 0, new ones too, is fullscreen.
      if (!is_integer(value)) return false;
      node.fullscreen =
          !(value.type() == element_type::UINT64 ? value.get_uint64().value_unsafe() == 0
                                                 : value.get_int64().value_unsafe() == 0);
      return true;
    case kFloatingNodes: return children(value, node.floating_nodes);
    case kNodes: return children(value, node.nodes);
    case kName: return value.is_null() || text(value, &node.name);
    case kOutput: return value.is_null() || text(value, nullptr);
    case kPercent: return value.is_null() || value.is_number();
    case kWindowProperties: return value.is_null() || window_properties(value);
    case kWindow: return value.is_null() || store(unsigned_integer(value), node.window.emplace());
    case kShell: node.has_shell = !value.is_null(); return value.is_null() || text(value, nullptr);
    default:
      return value.is_null() ||
             variant(value, Names<4>{"auto_off", "auto_on", "user_off", "user_on"}).has_value();
  }
}

/// The node, with its subtree, that `value` holds.
std::optional<TreeNode> node(element value) {
  TreeNode decoded;
  if (!read_object(value, kNodeKeys, kRequiredNodeKeys, true, [&](std::size_t key, element field) {
        return node_field(key, field, decoded);
      })) {
    return std::nullopt;
  }
  return decoded;
}

/// The number at the start of `text`, moving past it.
std::optional<std::size_t> leading_number(std::string_view& text) {
  std::size_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return number;
}

}  // namespace

std::optional<TreeNode> expected_tree_node(std::string_view json) {
  const auto root = parse(json);
  if (!root) return std::nullopt;
  return node(*root);
}

std::optional<WindowEvent> expected_window_event(std::string_view json) {
  const auto root = parse(json);
  if (!root) return std::nullopt;
  constexpr Names<2> kKeys = {"change", "container"};
  constexpr Names<9> kChanges = {"new",  "close",    "focus",  "title", "fullscreen_mode",
                                 "move", "floating", "urgent", "mark"};
  WindowEvent event;
  if (!read_object(*root, kKeys, 2, true, [&](std::size_t key, element value) {
        if (key == 0) return store(variant(value, kChanges), event.change);
        auto container = node(value);
        if (!container) return false;
        // The event keeps the container's own fields, not its children.
        event.container = static_cast<const Container&>(*container);
        return true;
      })) {
    return std::nullopt;
  }
  return event;
}

std::optional<SubscribeReply> expected_subscribe_reply(std::string_view json) {
  const auto root = parse(json);
  if (!root) return std::nullopt;
  constexpr Names<2> kKeys = {"success", "error"};
  SubscribeReply reply;
  if (!read_object(*root, kKeys, 1, true, [&](std::size_t key, element value) {
        if (key == 0) return value.get_bool().get(reply.success) == simdjson::SUCCESS;
        return value.is_null() || text(value, &reply.error);
      })) {
    return std::nullopt;
  }
  return reply;
}

bool same_container(const Container& a, const Container& b) {
  const auto same_rectangle = [](const Rectangle& r, const Rectangle& s) {
    return r.x == s.x && r.y == s.y && r.width == s.width && r.height == s.height;
  };
  return a.id == b.id && a.type == b.type && a.layout == b.layout &&
         same_rectangle(a.window_rect, b.window_rect) && a.fullscreen == b.fullscreen &&
         a.name == b.name && a.window == b.window && a.has_shell == b.has_shell;
}

bool same_node(const TreeNode& a, const TreeNode& b) {
  return same_container(a, b) && std::ranges::equal(a.nodes, b.nodes, same_node) &&
         std::ranges::equal(a.floating_nodes, b.floating_nodes, same_node);
}

bool same_window_event(const WindowEvent& a, const WindowEvent& b) {
  return a.change == b.change && same_container(a.container, b.container);
}

bool same_subscribe_reply(const SubscribeReply& a, const SubscribeReply& b) {
  return a.success == b.success && a.error == b.error;
}

bool locates_a_place_in(const Failure& failure, std::string_view input) {
  constexpr std::string_view kLine = " at line ";
  constexpr std::string_view kColumn = " column ";
  const std::string& message = failure.message();
  const std::size_t at = message.rfind(kLine);
  if (at == 0 || at == std::string::npos) return false;
  std::string_view rest = std::string_view(message).substr(at + kLine.size());
  const auto line = leading_number(rest);
  if (!line || !rest.starts_with(kColumn)) return false;
  rest.remove_prefix(kColumn.size());
  const auto column = leading_number(rest);
  if (!column || !rest.empty() || *line == 0 || *column == 0) return false;
  // The line must exist and the column lie on it, or just past its end.
  std::size_t line_start = 0;
  for (std::size_t i = 1; i < *line; ++i) {
    line_start = input.find('\n', line_start);
    if (line_start == std::string_view::npos) return false;
    ++line_start;
  }
  const std::size_t line_end = std::min(input.find('\n', line_start), input.size());
  return *column <= line_end - line_start + 1;
}

}  // namespace brantwell::fuzzing
