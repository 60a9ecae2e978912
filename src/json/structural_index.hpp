// structural_index.hpp: StructuralIndex, the token offsets of a JSON payload, from simdjson's first
// stage.
#pragma once

// Why simdjson's internal first stage (dom_parser_implementation::stage1)
// and not one of its public parsers: the strict decoder must check the whole
// payload, also the values under keys it never reads, and report the place of
// the first fault. On-Demand does not validate what it skips, and a DOM parse
// builds a tape of every value only for the decoder to copy the few it keeps.
// The first stage alone gives the token offsets, found and checked for UTF-8
// by the fastest kernel the CPU offers, and the strict reader walks them
// once, building the records directly: that is what makes it faster than a
// DOM parse (bench/decode). The interface is internal and may change between
// simdjson versions: structural_index_test checks that what the first stage
// lets through is what simdjson's DOM parser accepts (src/CMakeLists.txt
// names the versions it is known to work with).

#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace brantwell {

/// The offsets of the tokens of one JSON payload: every structural character
/// ({ } [ ] : ,) and the first byte of every string, number and literal.
/// They come from simdjson's first stage, run by the fastest kernel the CPU
/// offers (chosen when the program runs, so it works on any x86-64), which
/// also checks that the payload is UTF-8, that every string is closed and
/// that no string holds a raw control character.
class StructuralIndex {
 public:
  /// Indexes `json`, growing the index when the payload is larger than any
  /// before; simdjson's error code on failure. UTF8_ERROR still leaves a
  /// complete index: the structure was found, no string holds a raw control
  /// character, only some bytes inside or outside strings are not UTF-8.
  simdjson::error_code index(simdjson::padded_string_view json);

  /// The offsets found by the last `index` that gave SUCCESS or UTF8_ERROR,
  /// in payload order.
  /// Two more follow them, both naming the first token, as a reader that
  /// runs past the last token needs (see StrictReader).
  std::span<const std::uint32_t> offsets() const {
    return {stage1_->structural_indexes.get(), stage1_->n_structural_indexes};
  }

  /// The largest payload the index has room for without growing.
  std::size_t capacity() const { return stage1_ ? stage1_->capacity() : 0; }
  /// Frees the index; the next `index` makes it anew.
  void release() { stage1_.reset(); }

 private:
  std::unique_ptr<simdjson::internal::dom_parser_implementation> stage1_;
};

}  // namespace brantwell
