#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace brantwell::testing {

/// A helper program run in a process group of its own, with standard input on
/// /dev/null and its output appended to a file. Destroying it ends the whole
/// group: SIGTERM, then SIGKILL for what is left after a short bound.
class ChildProcess {
 public:
  /// Starts `argv` with exactly `environment` ("NAME=value" entries). When
  /// `inherited_fd` is not negative, the child gets that descriptor as its
  /// descriptor 3.
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
               const std::string& output_path, int inherited_fd = -1);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  /// False once the process has ended; an ended process is reaped.
  bool running();

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

/// Whether the child process `pid` has ended; it is left to be reaped.
bool has_ended(pid_t pid);

/// The current environment with `overrides` ("NAME=value") replacing or adding
/// entries and the variables named in `removed` left out.
std::vector<std::string> environment_with(const std::vector<std::string>& overrides,
                                          const std::vector<std::string>& removed = {});

}  // namespace brantwell::testing
