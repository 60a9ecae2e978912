// main.cpp: brantwell's entry point: prepares the process, answers --help and --version,
// builds the run time and runs the two loops under the top-level task, and
// turns their outcome into the exit status and the error report.
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "ipc/receiver_loop.hpp"
#include "layout/sender_loop.hpp"
#include "logging/log.hpp"
#include "supervision/command_line.hpp"
#include "supervision/cpu_count.hpp"
#include "supervision/error_report.hpp"
#include "supervision/runtime.hpp"
#include "supervision/standard_streams.hpp"
#include "supervision/top_level.hpp"

namespace {

/// Prepares the process before anything else runs: each closed standard
/// descriptor (0, 1, 2) is opened anew on "/dev/null", aborting if that fails,
/// and SIGPIPE is ignored, so that writing to a socket whose peer has gone
/// fails with EPIPE instead of ending the process. Termination signals keep
/// their default action.
void prepare_process() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free descriptor, which is `fd` since the lower
    // ones are open by now.
    if (open("/dev/null", O_RDWR) != fd) std::abort();
  }
  signal(SIGPIPE, SIG_IGN);
  // One arena for every thread: why, under "Speed and memory" in CMakeLists.txt.
  mallopt(M_ARENA_MAX, 1);
}

}  // namespace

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
