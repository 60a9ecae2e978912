#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "layout/json_decoder.hpp"
#include "tree_decoder.hpp"

namespace brantwell::fuzzing {

/// Holds the one-pass reading of a tree reply (JsonDecoder::find_placement)
/// against the tree decode and the search over the tree it gives
/// (TreeDecoder, find_placement): the same acceptance, the same
/// failure text, and for an accepted tree the same answer for the identity
/// of every container in it, tiling or floating, and for one that is in none;
/// for the root's own identity with the root under a split or a tab. Each reading keeps its
/// own decoder from payload to payload, as the program does.
class TiledParentOracle {
 public:
  /// What differs for the payload `json`; nothing when nothing does.
  std::optional<std::string> mismatch(std::string_view json);

  /// The answers compared so far, one per identity and root flag.
  std::size_t decisions() const { return decisions_; }
  /// The payloads accepted so far.
  std::size_t accepted() const { return accepted_; }

 private:
  TreeDecoder tree_decoder_;
  JsonDecoder pass_decoder_;
  std::size_t decisions_ = 0;
  std::size_t accepted_ = 0;
};

}  // namespace brantwell::fuzzing
