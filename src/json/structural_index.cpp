// structural_index.cpp: running simdjson's first stage over a payload.
#include "json/structural_index.hpp"

#include <string_view>

#include "json/json_text.hpp"

namespace brantwell {

namespace {

// The first stage keeps no nesting stack; the depth only sizes the second
// stage, which is never run.
constexpr std::size_t kUnusedDepth = 1;

}  // namespace

simdjson::error_code StructuralIndex::index(simdjson::padded_string_view json) {
  if (json.padding() < simdjson::SIMDJSON_PADDING) {
    return simdjson::INSUFFICIENT_PADDING;
  }
  if (!stage1_) {
    if (const auto error = simdjson::get_active_implementation()->create_dom_parser_implementation(
            json.size(), kUnusedDepth, stage1_);
        error != simdjson::SUCCESS) {
      return error;
    }
  } else if (stage1_->capacity() < json.size()) {
    if (const auto error = stage1_->set_capacity(json.size()); error != simdjson::SUCCESS) {
      return error;
    }
  }
  // Bytes of 0x80 and above are never structural, so the first stage
  // indexes a payload that is not UTF-8 completely and only then reports it.
  const auto error = stage1_->stage1(reinterpret_cast<const std::uint8_t*>(json.data()),
                                     json.size(), simdjson::stage1_mode::regular);
  if (error != simdjson::SUCCESS && error != simdjson::UTF8_ERROR) {
    return error;
  }
  // Where a payload is not UTF-8 the portable kernel may have reported that
  // in place of a raw control character in a string, the worse fault.
  if (error == simdjson::UTF8_ERROR &&
      first_control_in_string(std::string_view(json)) != json.size()) {
    return simdjson::UNESCAPED_CHARS;
  }
  // The index has room for a few offsets past the last; the first stage
  // reports an empty payload, so there is a first token to name.
  std::uint32_t* offsets = stage1_->structural_indexes.get();
  offsets[stage1_->n_structural_indexes] = offsets[0];
  offsets[stage1_->n_structural_indexes + 1] = offsets[0];
  return error;
}

}  // namespace brantwell
