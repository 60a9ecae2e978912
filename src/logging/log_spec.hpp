// log_spec.hpp: the log specification (BRANTWELL_LOG): its parser, and which records it admits.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logging/level.hpp"

namespace brantwell::logging {

/// The environment variable that holds the log specification.
inline constexpr const char* kLogVariable = "BRANTWELL_LOG";

/// One filter: the targets it applies to and the most verbose level it admits.
struct ModuleFilter {
  /// A byte prefix of the targets it applies to; none applies to every target.
  std::optional<std::string> name;
  LevelFilter level;

  bool operator==(const ModuleFilter&) const = default;
};

/// The filters, longest name first (no name counts as length 0), filters of
/// equal length in the order they were written. Empty means logging is off.
using LogSpec = std::vector<ModuleFilter>;

/// Parses a value such as "debug,brantwell=off" given as valid UTF-8. A value
/// with a "/" anywhere gives the empty specification; malformed parts are
/// dropped silently, the rest take effect.
LogSpec parse_log_spec(std::string_view value);

/// The log specification for the variable's value (`nullptr` when it is
/// unset): empty when unset or not valid UTF-8, else `parse_log_spec(value)`.
LogSpec read_log_spec(const char* value);

/// The most verbose level any filter of `spec` admits; Off for the empty one.
LevelFilter max_level(const LogSpec& spec);

/// Whether a record at `level` for `target` is written under `spec`: the first
/// filter that has no name or whose name is a byte prefix of `target` decides;
/// a record that no filter matches is dropped.
bool is_written(const LogSpec& spec, Level level, std::string_view target);

}  // namespace brantwell::logging
