// json_decoder.hpp: the decoder of the window manager's JSON payloads: the placement of one
// container in a tree reply, a window event, the reply to SUBSCRIBE.
#pragma once

#include <simdjson.h>

#include <cerrno>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "json/strict_reader.hpp"
#include "json/structural_index.hpp"
#include "layout/new_value.hpp"
#include "layout/placement.hpp"
#include "layout/subscribe_reply.hpp"
#include "layout/window_event.hpp"
#include "supervision/result.hpp"

namespace brantwell {

/// Decodes the window manager's JSON payloads into records, strictly: every
/// required key at every depth, no key twice in one object, the number kinds
/// exactly as the protocol has them, the whole payload valid JSON (also under
/// the keys that are skipped) and nothing but white space after the value.
/// Where only a newer window manager would write something else (see
/// NewValue), other values are accepted. A failure reads as a description,
/// then " at line L column C" (1-based, the column in bytes), e.g. "missing
/// field `id` at line 1 column 9".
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

  /// The placement of the container `id` in the tree of a GET_TREE reply,
  /// with `root_parent` standing for the root's parent, read in one pass that
  /// builds no tree.
  Result<Placement> find_placement(simdjson::padded_string_view json, std::uint64_t id,
                                   Parent root_parent);
  /// The payload of a window event.
  Result<WindowEvent> decode_window_event(simdjson::padded_string_view json);
  /// The reply to SUBSCRIBE.
  Result<SubscribeReply> decode_subscribe_reply(simdjson::padded_string_view json);

  /// Decodes a `Record` from `json` with `read`, called as
  /// `bool(StrictReader&, Record&, std::vector<NewValue>&)` with the cursor
  /// on the root object, with the payload checks, the index, the scratch
  /// space and the new values of the readers above: for the tests' readers
  /// of whole trees. The record lives inside the try block, so that what it
  /// holds has been given back by the time the failure for a refused
  /// allocation is made.
  template <class Record, class Read>
  Result<Record> decode_with(simdjson::padded_string_view json, Read&& read);

  /// The values met in the payload decoded last that no payload before it
  /// in this decoder's life held, in the order met; at most
  /// NewValue::kMaxKept in a run.
  std::span<const NewValue> new_values() const;

  /// Frees the index and scratch space when a payload larger than
  /// `kLargePayload` has made them grow; true when it did. Called once the
  /// payload's records are gone, so that a rare huge tree does not keep its
  /// memory for the rest of the run.
  bool release_large_buffers();

 private:
  // Indexes `json` and reads it with `read`, called as `bool(StrictReader&)`
  // with the cursor on the root object; the failure when either fails.
  template <class Read>
  std::optional<Failure> decode(simdjson::padded_string_view json, Read&& read);

  StructuralIndex index_;
  // Every new value met so far; those of the last payload from `first_new_` on.
  std::vector<NewValue> new_values_;
  std::size_t first_new_ = 0;
  // Keys outside the tables of the objects being read.
  std::vector<std::string> unknown_keys_;
};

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

template <class Record, class Read>
Result<Record> JsonDecoder::decode_with(simdjson::padded_string_view json, Read&& read) {
  try {
    Record record;
    if (auto failure =
            decode(json, [&](StrictReader& reader) { return read(reader, record, new_values_); })) {
      return std::move(*failure);
    }
    return record;
  } catch (const std::bad_alloc&) {
    return Failure::from_errno(ENOMEM);
  }
}

}  // namespace brantwell
