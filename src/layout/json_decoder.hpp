#pragma once

#include <simdjson.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/structural_index.hpp"
#include "layout/placement.hpp"
#include "layout/subscribe_reply.hpp"
#include "layout/tree_node.hpp"
#include "layout/window_event.hpp"
#include "supervision/result.hpp"

namespace brantwell {

/// A value that the decoder does not know, in a place where a newer window
/// manager may write new ones: an enumeration's string, an integer outside
/// its range, a key of an object with a fixed set of keys. It is accepted,
/// and reported once a run so that a report shows what the window manager
/// has started to write.
struct NewValue {
  enum class Kind : std::uint8_t { String, Integer, Key };
  Kind kind = Kind::String;
  /// The key whose value it is, or the object whose key it is.
  std::string_view field;
  /// The string's text, the integer in decimal, or the key; at most
  /// `kMaxText` bytes of it.
  std::string text;

  static constexpr std::size_t kMaxText = 64;
};

/// Decodes the window manager's JSON payloads into records, strictly: every
/// required key at every depth, no key twice in one object, the enumerations
/// and number kinds exactly as the protocol has them, the whole payload valid
/// JSON (also under the keys that are skipped) and nothing but white space
/// after the value. Where only a newer window manager would write something
/// else (see NewValue), other values are accepted. A failure reads as a description, then " at line
/// L column C" (1-based, the column in bytes), e.g. "missing field `id` at line 1 column 9".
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
  /// The placement of the container `id` in the tree of a GET_TREE reply,
  /// with `root_parent` standing for the root's parent, read in one pass that
  /// builds no tree: the same checks and failures as `decode_tree_node`, and
  /// the same answer as find_placement on the tree it gives.
  Result<Placement> find_placement(simdjson::padded_string_view json, std::uint64_t id,
                                   Parent root_parent);
  /// The payload of a window event.
  Result<WindowEvent> decode_window_event(simdjson::padded_string_view json);
  /// The reply to SUBSCRIBE.
  Result<SubscribeReply> decode_subscribe_reply(simdjson::padded_string_view json);

  /// The values met in the payload decoded last that no payload before it
  /// in this decoder's life held, in the order met. Only the first
  /// `kMaxNewValues` of a run are kept and reported.
  std::span<const NewValue> new_values() const;
  static constexpr std::size_t kMaxNewValues = 64;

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
  // Every new value met so far; those of the last payload from `first_new_` on.
  std::vector<NewValue> new_values_;
  std::size_t first_new_ = 0;
  // Keys outside the tables of the objects being read.
  std::vector<std::string> unknown_keys_;
  // Emptied lists of children, their storage kept for the next tree.
  std::vector<std::vector<TreeNode>> spare_lists_;
  // The lists that `recycle` has still to take, kept for its next call.
  std::vector<std::vector<TreeNode>*> to_take_;
};

}  // namespace brantwell
