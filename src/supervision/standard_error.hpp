#pragma once

#include <string_view>

namespace brantwell {

/// Writes all of `text` to standard error, continuing after partial and
/// interrupted writes; what cannot be written is lost, for there is nowhere
/// else to report it.
void write_standard_error(std::string_view text);

}  // namespace brantwell
