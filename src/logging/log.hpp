// log.hpp: the log facility's front: the level gate and `log`, which formats a
// message only when the record is written.
#pragma once

#include <atomic>
#include <concepts>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>

#include "logging/level.hpp"
#include "supervision/result.hpp"

namespace brantwell::logging {

/// Where a record comes from: its target (matched by the filters) and module
/// path (printed); an empty module path prints "<unnamed>".
struct Target {
  std::string_view name;
  std::string_view module_path;
};

/// The target and module path of the program's own records.
inline constexpr Target kProgram{"brantwell", "brantwell"};

/// A log record without its message, which is only formatted once the record
/// is to be written. The source location is carried but never printed.
struct Record {
  Level level;
  Target target;
  std::source_location where;
};

/// A non-owning view of a callable that appends a record's message to a line.
class MessageFormatter {
 public:
  template <class Format>
  requires std::invocable<Format&, std::string&>
  explicit MessageFormatter(Format& format)
      : format_(const_cast<void*>(static_cast<const void*>(std::addressof(format)))),
        append_([](void* f, std::string& line) { (*static_cast<Format*>(f))(line); }) {}

  /// Appends the message to `line`.
  void operator()(std::string& line) const { append_(format_, line); }

 private:
  void* format_;
  void (*append_)(void*, std::string&);
};

namespace detail {
/// The most verbose level any filter admits; Off until logging is started.
inline std::atomic<LevelFilter> max_level{LevelFilter::Off};

/// Hands a record that passed the level gate to the installed facility, if any.
void dispatch(const Record& record, MessageFormatter message);
}  // namespace detail

/// True when a record at `level` passes the process-wide maximum level.
inline bool enabled(Level level) {
  return admits(detail::max_level.load(std::memory_order_relaxed), level);
}

/// Logs a record whose message `format(std::string& line)` appends to the line;
/// `format` runs only when the record is written.
template <class Format>
requires std::invocable<Format&, std::string&>
void log(Level level, const Target& target, Format&& format,
         std::source_location where = std::source_location::current()) {
  if (!enabled(level)) return;
  detail::dispatch(Record{level, target, where}, MessageFormatter(format));
}

/// Logs a record with a constant message.
void log(Level level, const Target& target, std::string_view message,
         std::source_location where = std::source_location::current());

}  // namespace brantwell::logging

namespace brantwell {

/// Reads BRANTWELL_LOG, builds the log specification, sets the maximum level
/// and installs the log facility. Fails with "Logger initialization failed"
/// when a facility is already installed.
Status start_logging();

}  // namespace brantwell
