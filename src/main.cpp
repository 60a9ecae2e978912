#include <unistd.h>

#include <cerrno>
#include <string>

#include "ipc/receiver_loop.hpp"
#include "layout/sender_loop.hpp"
#include "logging/log.hpp"
#include "supervision/cpu_count.hpp"
#include "supervision/error_report.hpp"
#include "supervision/process_start.hpp"
#include "supervision/runtime.hpp"
#include "supervision/top_level.hpp"

namespace {

/// Writes all of `text` to standard error.
void write_stderr(const std::string& text) {
  for (std::size_t written = 0; written < text.size();) {
    auto n = ::write(STDERR_FILENO, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    written += static_cast<std::size_t>(n);
  }
}

}  // namespace

int main() {
  using namespace brantwell;
  prepare_process();

  auto runtime = Runtime::build(available_cpu_count());
  if (!runtime) {
    write_stderr("brantwell: cannot build the run time: " + runtime.failure().message() + "\n");
    return 101;
  }

  TopLevelParts parts{
      start_logging,
      sender_loop,
      receiver_loop,
  };
  Status result = run_top_level(**runtime, parts);
  runtime.value().reset();

  if (!result) {
    write_stderr(format_error_report(result.failure()));
    return 1;
  }
  return 0;
}
