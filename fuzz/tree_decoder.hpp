// tree_decoder.hpp: the decode of a whole tree reply into a TreeNode, with the program's own
// node reader: the reference that the program's one-pass search is held to.
#pragma once

#include <simdjson.h>

#include <span>
#include <vector>

#include "layout/json_decoder.hpp"
#include "supervision/result.hpp"
#include "tree_node.hpp"

namespace brantwell {

/// Decodes trees with every check of JsonDecoder, which it holds for the
/// payload checks and their scratch space, and keeps the lists of children
/// of the trees given back, so that a tree like the last one is built
/// without allocating.
class TreeDecoder {
 public:
  /// A container and its whole subtree, e.g. the root of a GET_TREE reply.
  Result<TreeNode> decode(simdjson::padded_string_view json);

  /// Takes back a tree that is no longer needed; its lists of children keep
  /// their storage for the trees decoded next.
  void recycle(TreeNode tree);

  /// The decoder that the trees are read with: for its other payloads and
  /// its new values.
  JsonDecoder& decoder() { return decoder_; }

  /// Gives back the memory a huge tree left behind, as JsonDecoder does, and
  /// the kept lists with it; true when there was some.
  bool release_large_buffers();

 private:
  JsonDecoder decoder_;
  // Emptied lists of children, their storage kept for the next tree.
  std::vector<std::vector<TreeNode>> spare_lists_;
  // The lists that `recycle` has still to take, kept for its next call.
  std::vector<std::vector<TreeNode>*> to_take_;
};

}  // namespace brantwell
