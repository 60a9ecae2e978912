// line_writer.hpp: the line writer, which formats log records as lines and writes each
// whole to standard error.
#pragma once

#include <string_view>

#include <unistd.h>

#include "logging/log.hpp"

namespace brantwell::logging {

/// Opens the facility's own diagnostic lines.
inline constexpr std::string_view kDiagnosticTag = "[brantwell log]";

/// Formats records as "LEVEL [module path] message\n" and writes each line with
/// one write-all, under a lock shared by every writer of the process, so that
/// lines never interleave.
class LineWriter {
 public:
  /// Writes log lines to `line_fd` and the writer's own diagnostics (a message
  /// that failed to format, a line that failed to write) to `diagnostic_fd`.
  explicit LineWriter(int line_fd = STDERR_FILENO, int diagnostic_fd = STDERR_FILENO);

  /// Formats and writes the line of `record`. A message whose formatting throws
  /// is reported and written as far as it got; a line that cannot be written is
  /// reported and lost.
  void write(const Record& record, MessageFormatter message) const noexcept;

 private:
  int line_fd_;
  int diagnostic_fd_;
};

}  // namespace brantwell::logging
