// node_reader.hpp: the reading of one container node of the window manager's JSON, with
// all its checks, shared by every reader of a tree; what it keeps is the builder's.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/key_table.hpp"
#include "json/strict_reader.hpp"
#include "layout/container.hpp"
#include "layout/new_value.hpp"

namespace brantwell::node_reading {

/// What a reading of nodes builds (`Build`): the type of the node it reads
/// into (`Node`, with an `id` and a `layout`), and where it keeps the rest:
///   std::vector<NewValue>& new_values;  the values the decoder does not know
///   Container* fields_of(Node&);         where the node's own fields go, if anywhere
///   void keep_window_rect(Node&, const Rectangle&);
///   void keep_fullscreen(Node&, bool);
///   bool read_children(StrictReader&, std::size_t depth, Node& parent, bool tiling);
/// the last reading a list of nodes (with read_node) at the cursor: the
/// tiling children, or the floating ones.

using Unknown = StrictReader::UnknownKeys;

// The keys of a container node, in the order i3 writes them, and sway's
// "shell". Besides the keys the rules name, the table holds those that i3
// writes and nobody reads, which keeps the check for repeated keys cheap on
// real trees.
enum NodeKey {
  kId,
  kType,
  kOrientation,
  kScratchpadState,
  kPercent,
  kUrgent,
  kMarks,
  kFocused,
  kOutput,
  kLayout,
  kWorkspaceLayout,
  kLastSplitLayout,
  kBorder,
  kCurrentBorderWidth,
  kRect,
  kDecoRect,
  kActualDecoRect,
  kWindowRect,
  kGeometry,
  kName,
  kWindowIconPadding,
  kNum,
  kGaps,
  kWindow,
  kWindowType,
  kWindowProperties,
  kNodes,
  kFloatingNodes,
  kFocus,
  kFullscreenMode,
  kSticky,
  kFloating,
  kSwallows,
  kShell,
};

constexpr KeyTable<34> kNodeKeys({"id",
                                  "type",
                                  "orientation",
                                  "scratchpad_state",
                                  "percent",
                                  "urgent",
                                  "marks",
                                  "focused",
                                  "output",
                                  "layout",
                                  "workspace_layout",
                                  "last_split_layout",
                                  "border",
                                  "current_border_width",
                                  "rect",
                                  "deco_rect",
                                  "actual_deco_rect",
                                  "window_rect",
                                  "geometry",
                                  "name",
                                  "window_icon_padding",
                                  "num",
                                  "gaps",
                                  "window",
                                  "window_type",
                                  "window_properties",
                                  "nodes",
                                  "floating_nodes",
                                  "focus",
                                  "fullscreen_mode",
                                  "sticky",
                                  "floating",
                                  "swallows",
                                  "shell"},
                                 {"id", "type", "layout", "orientation", "border", "rect",
                                  "window_rect", "deco_rect", "geometry", "urgent", "focused",
                                  "sticky", "focus", "fullscreen_mode", "floating_nodes", "nodes"});

// The closed lists below are those the window managers write today; any
// other string is accepted as a newer window manager's (see NewValue).

// In the order of ContainerLayout; sway gives every window container "none".
constexpr KeyTable<7> kLayouts({"splith", "splitv", "stacked", "tabbed", "dockarea", "output",
                                "none"});
// In the order of NodeType.
constexpr KeyTable<6> kNodeTypes({"root", "output", "con", "floating_con", "workspace",
                                  "dockarea"});
// sway writes "csd" for a window that draws its own decorations.
constexpr KeyTable<4> kBorders({"normal", "none", "pixel", "csd"});
constexpr KeyTable<3> kOrientations({"none", "horizontal", "vertical"});
constexpr KeyTable<4> kFloatingStates({"auto_off", "auto_on", "user_off", "user_on"});

// What an integer or a window property may be, for the failure text. Views
// made here, so that reading a node measures no literal.
constexpr std::string_view kInteger = "an integer";
constexpr std::string_view kWindowPropertyValues = "a string, an integer or null";

constexpr KeyTable<4> kRectangleKeys({"x", "y", "width", "height"}, {"x", "y", "width", "height"});
// i3 writes "machine" as well: the host the window's client runs on. sway
// writes "window_type" for an X window that sets _NET_WM_WINDOW_TYPE.
enum WindowPropertyKey { kWindowTypeProperty = 6 };
constexpr KeyTable<7> kWindowPropertyKeys({"class", "instance", "machine", "title", "transient_for",
                                           "window_role", "window_type"});

// Notes a value, key or integer that the decoder does not know, unless the
// run has met it before or has noted as many as it keeps.
[[gnu::cold]] [[gnu::noinline]] inline void note_new(std::vector<NewValue>& values,
                                                     NewValue::Kind kind, std::string_view field,
                                                     std::string_view text) {
  std::size_t size = std::min(text.size(), NewValue::kMaxText);
  // A cut text ends before a UTF-8 sequence that it would split.
  if (size < text.size()) {
    while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
  }
  text = text.substr(0, size);
  if (values.size() >= NewValue::kMaxKept) return;
  for (const NewValue& known : values) {
    if (known.kind == kind && known.field == field && known.text == text) return;
  }
  values.push_back(NewValue{kind, field, std::string(text)});
}

// Reads a string of the closed list `names` into `index`, N for another
// string, which is noted as new for `field`.
template <std::size_t N>
[[gnu::always_inline]] inline bool read_variant(StrictReader& reader, const KeyTable<N>& names,
                                                std::string_view field,
                                                std::vector<NewValue>& new_values,
                                                std::size_t& index) {
  std::string_view other;
  if (!reader.variant(names, index, other)) {
    return false;
  }
  if (index == N) [[unlikely]] {
    note_new(new_values, NewValue::Kind::String, field, other);
  }
  return true;
}

// The readers of a node and its parts below each take the reader as a
// parameter, never from a member, so that the compiler sees one reader
// throughout the hot loops and keeps its cursor in a register.

// Reads a rectangle, into `out` when it is given.
inline bool read_rectangle(StrictReader& reader, std::size_t depth, Rectangle* out) {
  // Every side is signed: i3 writes the position as a 32-bit signed integer,
  // and sway writes a negative height for a container narrower than its
  // title bar (a new window before its first arrangement).
  std::int64_t sides[4] = {};
  const auto side = [&](int key) __attribute__((always_inline)) {
    return reader.signed_integer(sides[key]);
  };
  if (!reader.object(depth, kRectangleKeys, Unknown::Skip, side)) {
    return false;
  }
  if (out != nullptr) {
    *out = Rectangle{sides[0], sides[1], sides[2], sides[3]};
  }
  return true;
}

// Reads the value of a window property: a string, an integer or null. A
// negative integer is new.
[[gnu::always_inline]] inline bool read_window_property(StrictReader& reader, int key,
                                                        std::vector<NewValue>& new_values) {
  if (reader.null()) {
    return true;
  }
  if (reader.peek() == '"' || key == kWindowTypeProperty) {
    return reader.string(nullptr);
  }
  JsonInteger number;
  if (!reader.integer(kWindowPropertyValues, number)) {
    return false;
  }
  if (number.negative) [[unlikely]] {
    note_new(new_values, NewValue::Kind::Integer, kWindowPropertyKeys.name(key), number.text());
  }
  return true;
}

// Reads the window's properties; a key outside the list is new, and its
// value is skipped.
inline bool read_window_properties(StrictReader& reader, std::size_t depth,
                                   std::vector<NewValue>& new_values) {
  if (!reader.open_object(depth)) {
    return false;
  }
  StrictReader::ObjectState state;
  const auto on_field = [&](int key) __attribute__((always_inline)) {
    return read_window_property(reader, key, new_values);
  };
  if (!reader.fields_in_order(kWindowPropertyKeys, state, on_field)) {
    return false;
  }
  for (;;) {
    const int key = reader.next_field(depth, kWindowPropertyKeys, Unknown::Return, state);
    if (key == StrictReader::kOther) [[unlikely]] {
      note_new(new_values, NewValue::Kind::Key, "window_properties", reader.other_key());
      if (!reader.skip(depth + 1)) {
        return false;
      }
      continue;
    }
    if (key < 0) {
      return key == StrictReader::kEnd;
    }
    if (!on_field(key)) {
      return false;
    }
  }
}

template <class Build>
bool read_node(StrictReader& reader, std::size_t depth, typename Build::Node& node, Build& build);

/// Reads the value of key `key` of a node, at depth `depth`, into `node`:
/// the same checks whatever is built, and only what `build` keeps.
template <class Build>
[[gnu::always_inline]] inline bool read_field(StrictReader& reader, int key, std::size_t depth,
                                              typename Build::Node& node, Build& build) {
  std::size_t variant = 0;
  std::uint64_t number = 0;
  bool flag = false;
  switch (key) {
    case kId: return reader.unsigned_integer(node.id);
    case kType:
      if (!read_variant(reader, kNodeTypes, "type", build.new_values, variant)) {
        return false;
      }
      if (Container* kept = build.fields_of(node)) {
        kept->type = static_cast<NodeType>(variant);
      }
      return true;
    case kLayout:
      if (!read_variant(reader, kLayouts, "layout", build.new_values, variant)) {
        return false;
      }
      node.layout = static_cast<ContainerLayout>(variant);
      return true;
    case kOrientation:
      return read_variant(reader, kOrientations, "orientation", build.new_values, variant);
    case kBorder: return read_variant(reader, kBorders, "border", build.new_values, variant);
    case kRect:
    case kDecoRect:
    case kGeometry: return read_rectangle(reader, depth, nullptr);
    case kWindowRect: {
      Rectangle rectangle;
      if (!read_rectangle(reader, depth, &rectangle)) {
        return false;
      }
      build.keep_window_rect(node, rectangle);
      return true;
    }
    case kUrgent:
    case kFocused:
    case kSticky: return reader.boolean(flag);
    case kFocus: return reader.array(depth, [&] { return reader.unsigned_integer(number); });
    case kFullscreenMode: {
      // 0 is none, 1 the output, 2 the whole screen; any other mode is new,
      // and counts as fullscreen.
      JsonInteger mode;
      if (!reader.integer(kInteger, mode)) {
        return false;
      }
      if (mode.negative || mode.magnitude > 2) [[unlikely]] {
        note_new(build.new_values, NewValue::Kind::Integer, "fullscreen_mode", mode.text());
      }
      build.keep_fullscreen(node, mode.magnitude != 0);
      return true;
    }
    case kFloatingNodes: return build.read_children(reader, depth, node, false);
    case kNodes: return build.read_children(reader, depth, node, true);
    case kName: {
      if (reader.null()) {
        return true;
      }
      Container* kept = build.fields_of(node);
      return reader.string(kept != nullptr ? &kept->name.emplace() : nullptr);
    }
    case kOutput: return reader.null() || reader.string(nullptr);
    case kPercent: return reader.null() || reader.number();
    case kWindowProperties:
      return reader.null() || read_window_properties(reader, depth, build.new_values);
    case kFloating:
      return reader.null() ||
             read_variant(reader, kFloatingStates, "floating", build.new_values, variant);
    case kWindow: {
      if (reader.null()) {
        return true;
      }
      Container* kept = build.fields_of(node);
      return reader.unsigned_integer(kept != nullptr ? kept->window.emplace() : number);
    }
    case kShell:
      if (reader.null()) {
        return true;
      }
      if (Container* kept = build.fields_of(node)) {
        kept->has_shell = true;
      }
      return reader.string(nullptr);
    default: return reader.skip(depth);
  }
}

/// Reads the node at the cursor, at nesting depth `depth`, into `node`. The
/// loop is spelt out, not handed to StrictReader::object as a callback, so
/// that the field readers are inlined into this hottest path.
template <class Build>
bool read_node(StrictReader& reader, std::size_t depth, typename Build::Node& node, Build& build) {
  if (!reader.open_object(depth)) {
    return false;
  }
  StrictReader::ObjectState state;
  const auto on_field = [&](int key) __attribute__((always_inline)) {
    return read_field(reader, key, depth + 1, node, build);
  };
  if (!reader.fields_in_order(kNodeKeys, state, on_field)) {
    return false;
  }
  // Where i3 has written every key in the table's order, the node ends here.
  if (reader.peek() == '}') {
    return reader.close_object(kNodeKeys, state);
  }
  for (;;) {
    const int key = reader.next_field(depth, kNodeKeys, Unknown::Skip, state);
    if (key < 0) {
      return key == StrictReader::kEnd;
    }
    if (!on_field(key)) {
      return false;
    }
  }
}

}  // namespace brantwell::node_reading
