#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace brantwell::testing {

/// The path of the built program, as the test environment gives it in
/// BRANTWELL_BINARY.
std::string program_path();

/// How a program run ended.
struct ProgramExit {
  /// The exit status, when the program exited.
  std::optional<int> exit_code;
  /// The signal that ended it, otherwise.
  std::optional<int> signal;
  /// True when it outlived the bound of the wait and was killed.
  bool timed_out = false;
  /// Everything it wrote on standard output.
  std::string standard_output;
  /// Everything it wrote on standard error.
  std::string standard_error;
};

/// A program run as a child process with exactly the given environment
/// ("NAME=value" entries) and arguments, standard input on /dev/null and its
/// standard output and error captured. A process still running when this is
/// destroyed is killed, so that a hanging program fails its test instead of
/// hanging it.
class ProgramProcess {
 public:
  ProgramProcess(const std::string& path, const std::vector<std::string>& environment,
                 const std::vector<std::string>& arguments = {});
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;
  ~ProgramProcess();

  pid_t pid() const { return pid_; }

  /// Limits the program's address space (RLIMIT_AS) to what it has mapped
  /// now plus `extra` bytes, so that its further allocations fail beyond
  /// that, however many threads and arenas it started with.
  void limit_address_space_growth(std::size_t extra);

  /// Waits at most `bound` for the program to end, killing it with SIGKILL
  /// when the bound runs out; call once.
  ProgramExit wait(std::chrono::milliseconds bound = std::chrono::seconds(20));

 private:
  /// Reads `fd` until its end into `text`, all along, so that a program that
  /// writes much never blocks on a full pipe.
  std::thread start_reader(int fd, std::string& text);

  pid_t pid_ = -1;
  int output_pipe_ = -1;
  int error_pipe_ = -1;
  std::mutex mutex_;
  std::string standard_output_;
  std::string standard_error_;
  std::thread output_reader_;
  std::thread error_reader_;
};

}  // namespace brantwell::testing
