#pragma once

#include <simdjson.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/structural_index.hpp"
#include "layout/subscribe_reply.hpp"
#include "layout/tree_node.hpp"
#include "layout/window_event.hpp"
#include "supervision/result.hpp"

namespace brantwell {

/// Decodes the window manager's JSON payloads into records, strictly: every
/// required key at every depth, no key twice in one object, the enumerations
/// and number kinds exactly as the protocol has them, the whole payload valid
/// JSON (also under the keys that are skipped) and nothing but white space
/// after the value. A failure reads as a description, then " at line L column
/// C" (1-based, the column in bytes), e.g. "missing field `id` at line 1 column 9".
///
/// The payload is read in place: it must be followed by SIMDJSON_PADDING
/// readable bytes, which a padded_string_view states. The decoder keeps its
/// index and scratch space from one payload to the next; one caller uses it
/// at a time, from whatever thread. An allocation that fails while a payload
/// is decoded fails that payload with the system's "Cannot allocate memory".
class JsonDecoder {
 public:
  /// Payloads up to this size leave the index and scratch space in place for
  /// the next; a larger one makes them grow, and `release_large_buffers` then
  /// gives that memory back.
  static constexpr std::size_t kLargePayload = 4 << 20;

  /// A container and its whole subtree, e.g. the root of a GET_TREE reply.
  Result<TreeNode> decode_tree_node(simdjson::padded_string_view json);
  /// What has_tabbed_parent gives for the container `id` in the tree of a
  /// GET_TREE reply, with `root_flag` standing for the root's parent, read
  /// in one pass that builds no tree: the same checks and failures as
  /// `decode_tree_node`, and the same answer as searching the tree it gives.
  Result<std::optional<bool>> tiled_parent_of(simdjson::padded_string_view json, std::uint64_t id,
                                              bool root_flag);
  /// The payload of a window event.
  Result<WindowEvent> decode_window_event(simdjson::padded_string_view json);
  /// The reply to SUBSCRIBE.
  Result<SubscribeReply> decode_subscribe_reply(simdjson::padded_string_view json);

  /// Takes back a tree that is no longer needed. Its lists of children keep
  /// their storage for the trees decoded next, so that a tree like the last
  /// one is built without allocating.
  void recycle(TreeNode tree);

  /// Frees the index and scratch space when a payload larger than
  /// `kLargePayload` has made them grow; true when it did. Called once the
  /// payload's records are gone, so that a rare huge tree does not keep its
  /// memory for the rest of the run.
  bool release_large_buffers();

 private:
  template <class Record, class Read>
  Result<Record> decode_record(simdjson::padded_string_view json, Read&& read);
  template <class Read>
  std::optional<Failure> decode(simdjson::padded_string_view json, Read&& read);

  StructuralIndex index_;
  // Keys outside the tables of the objects being read.
  std::vector<std::string> unknown_keys_;
  // Emptied lists of children, their storage kept for the next tree.
  std::vector<std::vector<TreeNode>> spare_lists_;
  // The lists that `recycle` has still to take, kept for its next call.
  std::vector<std::vector<TreeNode>*> to_take_;
};

}  // namespace brantwell
