// child_output.hpp: running a child process and capturing its standard output, for the socket
// discovery's `i3 --get-socketpath`.
#pragma once

#include <span>
#include <string>

#include "supervision/result.hpp"

namespace brantwell {

/// What a child process wrote on its standard output, and how it ended.
struct ChildOutput {
  std::string standard_output;
  /// The status as waitpid() reports it.
  int wait_status;
};

/// Runs `command` (program found through PATH, then its arguments) as a child
/// with the caller's environment and working directory, an empty signal mask,
/// SIGPIPE at its default and standard input on /dev/null. Blocks until the
/// child has closed both output pipes and has been waited for; its standard
/// error is read and discarded. Fails with the system's error when the child
/// cannot be started, read or waited for.
Result<ChildOutput> run_capturing_output(std::span<const std::string> command);

}  // namespace brantwell
