// level.hpp: log levels and level filters.
#pragma once

#include <string_view>

namespace brantwell::logging {

/// The severity of a log record, from most to least severe.
enum class Level : int { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

/// The most verbose level a filter admits; Off admits nothing.
enum class LevelFilter : int { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

/// True when `filter` lets a record at `level` through.
constexpr bool admits(LevelFilter filter, Level level) {
  return static_cast<int>(level) <= static_cast<int>(filter);
}

/// The upper-case name printed at the start of a log line.
constexpr std::string_view level_text(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "TRACE";
}

}  // namespace brantwell::logging
