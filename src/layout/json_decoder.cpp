// json_decoder.cpp: the readers of the window manager's payloads in the program: the search
// for one container in a tree, a window event, the reply to SUBSCRIBE.
#include "layout/json_decoder.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "layout/node_reader.hpp"

namespace brantwell {

namespace {

using namespace node_reading;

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

// The search for one container: what a reading of a tree builds in the
// program, one SearchNode per open container.
struct SearchParent {
  using Node = SearchNode;
  std::vector<NewValue>& new_values;
  std::uint64_t target_id;
  /// A node whose own fields are kept in `top_fields` as well: a window
  /// event's container, read by this same code so that the reading of the
  /// tree that follows the event runs through code the event has just run.
  const SearchNode* top = nullptr;
  Container* top_fields = nullptr;

  /// Where the fields of `node` are kept, if they are.
  Container* fields_of(const SearchNode& node) const { return &node == top ? top_fields : nullptr; }
  void keep_window_rect(SearchNode& node, const Rectangle& rectangle) {
    node.width = rectangle.width;
    node.height = rectangle.height;
    if (Container* kept = fields_of(node)) {
      kept->window_rect = rectangle;
    }
  }
  void keep_fullscreen(SearchNode& node, bool fullscreen) {
    node.fullscreen = fullscreen;
    if (Container* kept = fields_of(node)) {
      kept->fullscreen = fullscreen;
    }
  }
  // Reads a list of nodes, one at a time, and adds their answers to
  // `parent`'s when they are its tiling children.
  bool read_children(StrictReader& reader, std::size_t depth, SearchNode& parent, bool tiling);
};

bool SearchParent::read_children(StrictReader& reader, std::size_t depth, SearchNode& parent,
                                 bool tiling) {
  return reader.array(depth, [&] {
    SearchNode child;
    if (!read_node(reader, depth + 1, child, *this)) {
      return false;
    }
    if (!tiling) {
      return true;
    }
    if (child.id == target_id) {
      add_match(parent, Parent::NotTiled,
                Placement{Parent::NotTiled, child.width, child.height, child.fullscreen});
      parent.child_matches = true;
    } else if (child.child_matches || child.found.parent != Parent::NotTiled) [[unlikely]] {
      const Placement below = answer_below(child);
      add_match(parent, below.parent, below);
    }
    return true;
  });
}

}  // namespace

Result<Placement> JsonDecoder::find_placement(simdjson::padded_string_view json, std::uint64_t id,
                                              Parent root_parent) {
  SearchParent search{new_values_, id};
  auto root = decode_with<SearchNode>(json, [&](StrictReader& reader, SearchNode& node, auto&) {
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
  return decode_with<WindowEvent>(
      json, [](StrictReader& reader, WindowEvent& event, std::vector<NewValue>& new_values) {
        return reader.object(1, kWindowEventKeys, Unknown::Skip, [&](int key) {
          if (key == 0) {
            std::size_t change = 0;
            if (!read_variant(reader, kChanges, "change", new_values, change)) {
              return false;
            }
            event.change = static_cast<WindowEventChange>(change);
            return true;
          }
          // The container is read as the search reads each node of a tree,
          // keeping its own fields; its children are checked as in a tree but
          // not kept. The search's own answer is not wanted here.
          SearchNode node;
          SearchParent search{new_values, 0, &node, &event.container};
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
  return decode_with<SubscribeReply>(json, [](StrictReader& reader, SubscribeReply& reply, auto&) {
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

bool JsonDecoder::release_large_buffers() {
  if (index_.capacity() <= kLargePayload) {
    return false;
  }
  index_.release();
  std::vector<std::string>().swap(unknown_keys_);
  return true;
}

}  // namespace brantwell
