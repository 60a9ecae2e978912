// logger.hpp: the installed log facility and `start_logging`, which sets it up from
// the environment.
#pragma once

#include "logging/level.hpp"
#include "logging/line_writer.hpp"
#include "logging/log.hpp"
#include "logging/log_spec.hpp"

namespace brantwell::logging {

/// The log facility: decides by its log specification, which never changes,
/// which records are written, and hands those to its line writer. It is
/// built before any loop starts and published to the other threads by the
/// release and acquire of its installation, so it needs no lock of its own.
class Logger {
 public:
  Logger(LogSpec spec, LineWriter writer);

  /// The most verbose level any of its filters admits.
  LevelFilter max_level() const;

  /// Writes `record` with the message `message` appends, if the log
  /// specification admits it; the message is only formatted then.
  void log(const Record& record, MessageFormatter message) const;

 private:
  const LogSpec spec_;
  const LineWriter writer_;
};

}  // namespace brantwell::logging
