// standard_streams.hpp: whole writes to standard output and standard error.
#pragma once

#include <string_view>

#include "supervision/result.hpp"

namespace brantwell {

/// Writes all of `text` to standard output, continuing after partial and
/// interrupted writes; fails with the system's error when a write fails.
Status write_standard_output(std::string_view text);

/// Writes all of `text` to standard error the same way; what cannot be
/// written is lost, for there is nowhere else to report it.
void write_standard_error(std::string_view text);

}  // namespace brantwell
