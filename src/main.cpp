/*
 * Takes the process from preparation to exit code. A request for help or version text is answered
 * and ends it; otherwise the top level runs on a newly built run time, and a failure goes to
 * standard error.
 */
#include "ipc/receiver_loop.hpp"
#include "layout/sender_loop.hpp"
#include "logging/log.hpp"
#include "supervision/command_line.hpp"
#include "supervision/cpu_count.hpp"
#include "supervision/error_report.hpp"
#include "supervision/process_start.hpp"
#include "supervision/runtime.hpp"
#include "supervision/standard_streams.hpp"
#include "supervision/top_level.hpp"

int main(int argc, char** argv) {
  using namespace brantwell;
  prepare_process();

  // --help and --version answer before anything else is built: no run time,
  // no connection.
  if (const auto text = requested_text(argc, argv, BRANTWELL_VERSION)) {
    if (Status written = write_standard_output(*text); !written) {
      write_standard_error(
          "brantwell: cannot write to standard output: " + written.failure().message() + "\n");
      return 1;
    }
    return 0;
  }

  auto runtime = Runtime::build(available_cpu_count());
  if (!runtime) {
    write_standard_error("brantwell: cannot build the run time: " + runtime.failure().message() +
                         "\n");
    // Sets a run time that could not be built apart from the other failures, which exit with 1.
    return 101;
  }

  TopLevelParts parts{
      start_logging,
      sender_loop,
      receiver_loop,
  };
  Status result = run_top_level(**runtime, parts);
  // `result` is held by value, so it can still be reported once the run time is gone.
  runtime.value().reset();

  if (!result) {
    write_standard_error(format_error_report(result.failure()));
    return 1;
  }
  return 0;
}
