// The three JSON decoders against the independent reading of json_oracle,
// and the one-pass reading of a tree reply against the tree decode.
#include <simdjson.h>

#include "fuzz_targets.hpp"
#include "json_oracle.hpp"
#include "layout/json_decoder.hpp"
#include "tiled_parent_oracle.hpp"
#include "tree_decoder.hpp"

namespace brantwell::fuzzing {
namespace {

/// Decodes `input` with `decode` twice with one decoder, the second time
/// after the first has left its scratch space behind, and checks each outcome
/// against `expected`: accepted exactly when the independent reading accepts,
/// with the same values, and a failure names a place in the input.
template <class Decoder = JsonDecoder, class Decode, class Expected, class Same>
void check_decoder(std::string_view input, Decode decode, Expected expected, Same same) {
  const simdjson::padded_string json(input);
  const auto oracle = expected(input);
  Decoder decoder;
  for (int round = 0; round < 2; ++round) {
    auto decoded = (decoder.*decode)(json);
    if (decoded) {
      require(oracle.has_value(), "accepted a payload that breaks a rule");
      require(same(*decoded, *oracle), "decoded other values than the payload holds");
    } else {
      require(!oracle.has_value(), "rejected a payload that keeps every rule");
      require(locates_a_place_in(decoded.failure(), input),
              "a failure that names no place in the payload");
    }
  }
}

}  // namespace

void fuzz_tree_node(std::string_view input) {
  check_decoder<TreeDecoder>(input, &TreeDecoder::decode, expected_tree_node, same_node);
}

void fuzz_tiled_parent(std::string_view input) {
  // Twice, the second time with what the first left in the decoders.
  TiledParentOracle oracle;
  for (int round = 0; round < 2; ++round) {
    if (auto mismatch = oracle.mismatch(input)) throw PropertyViolation(*mismatch);
  }
}

void fuzz_window_event(std::string_view input) {
  check_decoder(input, &JsonDecoder::decode_window_event, expected_window_event, same_window_event);
}

void fuzz_subscribe_reply(std::string_view input) {
  check_decoder(input, &JsonDecoder::decode_subscribe_reply, expected_subscribe_reply,
                same_subscribe_reply);
}

}  // namespace brantwell::fuzzing
