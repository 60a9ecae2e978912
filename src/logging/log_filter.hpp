#pragma once

#include <string_view>

#include "logging/level.hpp"
#include "logging/log_spec.hpp"

namespace brantwell::logging {

/// Whether a record at `level` for `target` is written under `spec`: the first
/// filter that has no name or whose name is a byte prefix of `target` decides;
/// a record that no filter matches is dropped.
bool is_written(const LogSpec& spec, Level level, std::string_view target);

}  // namespace brantwell::logging
