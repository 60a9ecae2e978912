// tree_decoder.cpp: the whole-tree reading, on spare lists of children.
#include "tree_decoder.hpp"

#include <algorithm>
#include <cstddef>
#include <new>
#include <utility>

#include "layout/node_reader.hpp"

namespace brantwell {
namespace {

using namespace node_reading;

// Room for this many children is made at once: most lists are that short,
// and growing a list moves its nodes.
constexpr std::size_t kChildrenAtOnce = 4;

// The reading of a whole tree: every node kept, its lists of children taken
// from the spare ones where there are some.
struct BuildTree {
  using Node = TreeNode;
  std::vector<NewValue>& new_values;
  std::vector<std::vector<TreeNode>>& spare;

  Container* fields_of(TreeNode& node) { return &node; }
  void keep_window_rect(TreeNode& node, const Rectangle& rectangle) {
    node.window_rect = rectangle;
  }
  void keep_fullscreen(TreeNode& node, bool fullscreen) { node.fullscreen = fullscreen; }
  bool read_children(StrictReader& reader, std::size_t depth, TreeNode& parent, bool tiling) {
    std::vector<TreeNode>& out = tiling ? parent.nodes : parent.floating_nodes;
    return reader.array(depth, [&] {
      if (out.capacity() == 0) {
        if (spare.empty()) {
          out.reserve(kChildrenAtOnce);
        } else {
          out = std::move(spare.back());
          spare.pop_back();
        }
      }
      return read_node(reader, depth + 1, out.emplace_back(), *this);
    });
  }
};

}  // namespace

Result<TreeNode> TreeDecoder::decode(simdjson::padded_string_view json) {
  return decoder_.decode_with<TreeNode>(
      json, [this](StrictReader& reader, TreeNode& root, std::vector<NewValue>& new_values) {
        BuildTree build{new_values, spare_lists_};
        return read_node(reader, 1, root, build);
      });
}

void TreeDecoder::recycle(TreeNode tree) {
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

bool TreeDecoder::release_large_buffers() {
  if (!decoder_.release_large_buffers()) {
    return false;
  }
  std::vector<std::vector<TreeNode>>().swap(spare_lists_);
  std::vector<std::vector<TreeNode>*>().swap(to_take_);
  return true;
}

}  // namespace brantwell
