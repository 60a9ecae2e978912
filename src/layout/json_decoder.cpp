// json_decoder.cpp: the readers of the window manager's payloads: a whole tree, the
// search for one container in a tree, a window event, the reply to SUBSCRIBE.
#include "layout/json_decoder.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "json/key_table.hpp"
#include "json/strict_reader.hpp"

namespace brantwell {

namespace {

using Unknown = StrictReader::UnknownKeys;
using SpareLists = std::vector<std::vector<TreeNode>>;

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

constexpr KeyTable<2> kWindowEventKeys({"change", "container"}, {"change", "container"});
// In the order of WindowEventChange.
constexpr KeyTable<9> kChanges({"new", "close", "focus", "title", "fullscreen_mode", "move",
                                "floating", "urgent", "mark"});

constexpr KeyTable<2> kSubscribeReplyKeys({"success", "error"}, {"success"});

// What the search for one container keeps of an open container: only what
// its own answer needs, worked out when the container closes, so that the
// order of its keys does not matter.
struct SearchNode {
  std::uint64_t id = 0;
  ContainerLayout layout = ContainerLayout::SplitH;
  /// Its window's size and whether it is fullscreen, for when it is the
  /// container searched for.
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool fullscreen = false;
  /// Whether a tiling child is the container searched for.
  bool child_matches = false;
  /// The largest parent of the matches below the tiling children that are
  /// not the container searched for, and the shape of the first match among
  /// the tiling children and below them, in the order of the walk.
  Placement found;
};

// Adds a match, `parent` to it, with the shape in `shape`, to what `node`
// has found: its shape counts when it is the first.
void add_match(SearchNode& node, Parent parent, const Placement& shape) {
  if (node.found.parent == Parent::NotTiled && !node.child_matches) {
    node.found = shape;
  }
  node.found.parent = std::max(node.found.parent, parent);
}

// What find_placement gives for the subtree of `node`, which is not the
// container searched for.
Placement answer_below(const SearchNode& node) {
  Placement answer = node.found;
  if (node.child_matches) {
    answer.parent = std::max(answer.parent, parent_for(node.layout));
  }
  return answer;
}

// What the reading of a tree builds: the tree itself (the storage of spare
// lists to fill), or only the answer for one container (its identity).
// Both note there what they meet that the decoder does not know.
struct BuildTree {
  using Node = TreeNode;
  std::vector<NewValue>& new_values;
  SpareLists& spare;
};
struct SearchParent {
  using Node = SearchNode;
  std::vector<NewValue>& new_values;
  std::uint64_t target_id;
  /// A node whose own fields are kept in `top_fields` as well: a window
  /// event's container, read by this same code so that the reading of the
  /// tree that follows the event runs through code the event has just run.
  const SearchNode* top = nullptr;
  TreeNode* top_fields = nullptr;

  /// Where the fields of `node` are kept, if they are.
  TreeNode* fields_of(const SearchNode& node) const { return &node == top ? top_fields : nullptr; }
};

// Notes a value, key or integer that the decoder does not know, unless the
// run has met it before or has noted as many as it keeps.
[[gnu::cold]] [[gnu::noinline]] void note_new(std::vector<NewValue>& values, NewValue::Kind kind,
                                              std::string_view field, std::string_view text) {
  std::size_t size = std::min(text.size(), NewValue::kMaxText);
  // A cut text ends before a UTF-8 sequence that it would split.
  if (size < text.size()) {
    while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
  }
  text = text.substr(0, size);
  if (values.size() >= JsonDecoder::kMaxNewValues) return;
  for (const NewValue& known : values) {
    if (known.kind == kind && known.field == field && known.text == text) return;
  }
  values.push_back(NewValue{kind, field, std::string(text)});
}

// Reads a string of the closed list `names` into `index`, N for another
// string, which is noted as new for `field`.
template <std::size_t N>
bool read_variant(StrictReader& reader, const KeyTable<N>& names, std::string_view field,
                  std::vector<NewValue>& new_values, std::size_t& index) {
  std::string_view other;
  if (!reader.variant(names, index, other)) {
    return false;
  }
  if (index == N) [[unlikely]] {
    note_new(new_values, NewValue::Kind::String, field, other);
  }
  return true;
}

// The readers of a node and its parts. Each takes the reader as a
// parameter, never from a member, so that the compiler sees one reader
// throughout the hot loops and keeps its cursor in a register.
template <class Build>
bool read_node(StrictReader& reader, std::size_t depth, typename Build::Node& node, Build& build);

bool read_rectangle(StrictReader& reader, std::size_t depth, Rectangle* out) {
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
bool read_window_property(StrictReader& reader, int key, std::vector<NewValue>& new_values) {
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
bool read_window_properties(StrictReader& reader, std::size_t depth,
                            std::vector<NewValue>& new_values) {
  if (!reader.open_object(depth)) {
    return false;
  }
  StrictReader::ObjectState state;
  const auto on_field = [&](int key) { return read_window_property(reader, key, new_values); };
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

// Room for this many children is made at once: most lists are that short,
// and growing a list moves its nodes.
constexpr std::size_t kChildrenAtOnce = 4;

// Reads a list of nodes, each in place in `out`, whose storage is a spare
// list's when there is one.
bool read_children(StrictReader& reader, std::size_t depth, std::vector<TreeNode>& out,
                   BuildTree& build) {
  return reader.array(depth, [&] {
    if (out.capacity() == 0) {
      if (build.spare.empty()) {
        out.reserve(kChildrenAtOnce);
      } else {
        out = std::move(build.spare.back());
        build.spare.pop_back();
      }
    }
    return read_node(reader, depth + 1, out.emplace_back(), build);
  });
}

// Reads a list of nodes, one at a time, and adds their answers to
// `parent`'s when they are its tiling children.
bool read_children(StrictReader& reader, std::size_t depth, SearchNode& parent, bool tiling,
                   SearchParent& search) {
  return reader.array(depth, [&] {
    SearchNode child;
    if (!read_node(reader, depth + 1, child, search)) {
      return false;
    }
    if (!tiling) {
      return true;
    }
    if (child.id == search.target_id) {
      add_match(parent, Parent::NotTiled,
                Placement{Parent::NotTiled, child.width, child.height, child.fullscreen});
      parent.child_matches = true;
    } else if (const Placement below = answer_below(child); below.parent != Parent::NotTiled) {
      add_match(parent, below.parent, below);
    }
    return true;
  });
}

// Reads the value of key `key` of a node, at depth `depth`, into `node`:
// the same checks whatever is built, and only what that needs kept.
template <class Build>
[[gnu::always_inline]] inline bool read_field(StrictReader& reader, int key, std::size_t depth,
                                              typename Build::Node& node, Build& build) {
  constexpr bool kTree = std::is_same_v<Build, BuildTree>;
  std::size_t variant = 0;
  std::uint64_t number = 0;
  bool flag = false;
  switch (key) {
    case kId: return reader.unsigned_integer(node.id);
    case kType:
      if (!read_variant(reader, kNodeTypes, "type", build.new_values, variant)) {
        return false;
      }
      if constexpr (kTree) {
        node.type = static_cast<NodeType>(variant);
      } else if (TreeNode* kept = build.fields_of(node)) {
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
    case kWindowRect:
      if constexpr (kTree) {
        return read_rectangle(reader, depth, &node.window_rect);
      } else {
        Rectangle rectangle;
        if (!read_rectangle(reader, depth, &rectangle)) {
          return false;
        }
        node.width = rectangle.width;
        node.height = rectangle.height;
        if (TreeNode* kept = build.fields_of(node)) {
          kept->window_rect = rectangle;
        }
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
      node.fullscreen = mode.magnitude != 0;
      if constexpr (!kTree) {
        if (TreeNode* kept = build.fields_of(node)) {
          kept->fullscreen = node.fullscreen;
        }
      }
      return true;
    }
    case kFloatingNodes:
      if constexpr (kTree) {
        return read_children(reader, depth, node.floating_nodes, build);
      } else {
        return read_children(reader, depth, node, false, build);
      }
    case kNodes:
      if constexpr (kTree) {
        return read_children(reader, depth, node.nodes, build);
      } else {
        return read_children(reader, depth, node, true, build);
      }
    case kName:
      if constexpr (kTree) {
        return reader.null() || reader.string(&node.name.emplace());
      } else {
        TreeNode* kept = build.fields_of(node);
        return reader.null() || reader.string(kept != nullptr ? &kept->name.emplace() : nullptr);
      }
    case kOutput: return reader.null() || reader.string(nullptr);
    case kPercent: return reader.null() || reader.number();
    case kWindowProperties:
      return reader.null() || read_window_properties(reader, depth, build.new_values);
    case kFloating:
      return reader.null() ||
             read_variant(reader, kFloatingStates, "floating", build.new_values, variant);
    case kWindow:
      if constexpr (kTree) {
        return reader.null() || reader.unsigned_integer(node.window.emplace());
      } else {
        TreeNode* kept = build.fields_of(node);
        return reader.null() ||
               reader.unsigned_integer(kept != nullptr ? kept->window.emplace() : number);
      }
    case kShell:
      if (reader.null()) {
        return true;
      }
      if constexpr (kTree) {
        node.has_shell = true;
      } else if (TreeNode* kept = build.fields_of(node)) {
        kept->has_shell = true;
      }
      return reader.string(nullptr);
    default: return reader.skip(depth);
  }
}

// Reads the node at the cursor, at nesting depth `depth`, into `node`. The
// loop is spelt out, not handed to StrictReader::object as a callback, so
// that the field readers are inlined into this hottest path.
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

}  // namespace

// Indexes `json` and reads it with `read`, called as `bool(StrictReader&)`
// with the cursor on the root object; the failure when either fails.
template <class Read>
std::optional<Failure> JsonDecoder::decode(simdjson::padded_string_view json, Read&& read) {
  unknown_keys_.clear();
  first_new_ = new_values_.size();
  const simdjson::error_code indexed = index_.index(json);
  if (indexed == simdjson::MEMALLOC) {
    return Failure::from_errno(ENOMEM);
  }
  // Strings may hold bytes that are not UTF-8 (i3 copies X properties such
  // as WM_CLASS raw); the index is complete then.
  const bool utf8 = indexed == simdjson::SUCCESS;
  const bool ok = utf8 || indexed == simdjson::UTF8_ERROR;
  StrictReader reader(json, ok ? index_.offsets() : std::span<const std::uint32_t>(), unknown_keys_,
                      utf8);
  if (!ok) {
    reader.fail_index(indexed);
    return reader.failure();
  }
  if (!reader.document([&] { return read(reader); })) {
    return reader.failure();
  }
  return std::nullopt;
}

// Decodes a `Record` from `json` with `read`, called as
// `bool(StrictReader&, Record&)` with the cursor on the root object. The record
// lives inside the try block, so that what it holds has been given back by the
// time the failure for a refused allocation is made.
template <class Record, class Read>
Result<Record> JsonDecoder::decode_record(simdjson::padded_string_view json, Read&& read) {
  try {
    Record record;
    if (auto failure = decode(json, [&](StrictReader& reader) { return read(reader, record); })) {
      return std::move(*failure);
    }
    return record;
  } catch (const std::bad_alloc&) {
    return Failure::from_errno(ENOMEM);
  }
}

Result<TreeNode> JsonDecoder::decode_tree_node(simdjson::padded_string_view json) {
  return decode_record<TreeNode>(json, [this](StrictReader& reader, TreeNode& root) {
    BuildTree build{new_values_, spare_lists_};
    return read_node(reader, 1, root, build);
  });
}

Result<Placement> JsonDecoder::find_placement(simdjson::padded_string_view json, std::uint64_t id,
                                              Parent root_parent) {
  SearchParent search{new_values_, id};
  auto root = decode_record<SearchNode>(json, [&](StrictReader& reader, SearchNode& node) {
    return read_node(reader, 1, node, search);
  });
  if (!root) {
    return std::move(root).failure();
  }
  if (root->id == id) {
    return Placement{root_parent, root->width, root->height, root->fullscreen};
  }
  return answer_below(*root);
}

Result<WindowEvent> JsonDecoder::decode_window_event(simdjson::padded_string_view json) {
  return decode_record<WindowEvent>(json, [this](StrictReader& reader, WindowEvent& event) {
    return reader.object(1, kWindowEventKeys, Unknown::Skip, [&](int key) {
      if (key == 0) {
        std::size_t change = 0;
        if (!read_variant(reader, kChanges, "change", new_values_, change)) {
          return false;
        }
        event.change = static_cast<WindowEventChange>(change);
        return true;
      }
      // The container is read as the search reads each node of a tree,
      // keeping its own fields; its children are checked as in a tree but
      // not kept. The search's own answer is not wanted here.
      SearchNode node;
      SearchParent search{new_values_, 0, &node, &event.container};
      if (!read_node(reader, 2, node, search)) {
        return false;
      }
      event.container.id = node.id;
      event.container.layout = node.layout;
      return true;
    });
  });
}

Result<SubscribeReply> JsonDecoder::decode_subscribe_reply(simdjson::padded_string_view json) {
  return decode_record<SubscribeReply>(json, [](StrictReader& reader, SubscribeReply& reply) {
    return reader.object(1, kSubscribeReplyKeys, Unknown::Skip, [&](int key) {
      if (key == 0) {
        return reader.boolean(reply.success);
      }
      return reader.null() || reader.string(&reply.error.emplace());
    });
  });
}

std::span<const NewValue> JsonDecoder::new_values() const {
  return std::span<const NewValue>(new_values_).subspan(first_new_);
}

void JsonDecoder::recycle(TreeNode tree) {
  // The lists are taken in the order in which a tree's reading needs them:
  // a node's list of children, then all below its first child, and so on
  // (depth first, on a stack of lists still to take). Nodes give up their
  // lists before any list is emptied, so every node dies childless.
  const std::size_t first = spare_lists_.size();
  try {
    to_take_.assign({&tree.floating_nodes, &tree.nodes});
    while (!to_take_.empty()) {
      std::vector<TreeNode>* list = to_take_.back();
      to_take_.pop_back();
      if (list->capacity() == 0) continue;
      spare_lists_.push_back(std::move(*list));
      // Taking lists may move the spare lists themselves, never the nodes
      // inside them.
      TreeNode* const nodes = spare_lists_.back().data();
      for (std::size_t i = spare_lists_.back().size(); i-- > 0;) {
        to_take_.push_back(&nodes[i].floating_nodes);
        to_take_.push_back(&nodes[i].nodes);
      }
    }
    // Lists are handed out from the back.
    std::reverse(spare_lists_.begin() + static_cast<std::ptrdiff_t>(first), spare_lists_.end());
  } catch (const std::bad_alloc&) {
    // No room to keep more lists: the nodes still holding lists die with
    // them below, which needs no memory.
    to_take_.clear();
  }
  for (std::size_t i = first; i < spare_lists_.size(); ++i) spare_lists_[i].clear();
}

bool JsonDecoder::release_large_buffers() {
  if (index_.capacity() <= kLargePayload) {
    return false;
  }
  index_.release();
  std::vector<std::string>().swap(unknown_keys_);
  std::vector<std::vector<TreeNode>>().swap(spare_lists_);
  std::vector<std::vector<TreeNode>*>().swap(to_take_);
  return true;
}

}  // namespace brantwell
