/*
 * Spawns a program with its output on two pipes, drains each pipe in a thread of its own, and
 * collects the exit status and the text once the program has ended. The threads append under a
 * mutex until their pipe reaches its end. A positive pid_ marks a child not yet reaped; wait
 * resets it, which tells the destructor that there is nothing left to kill.
 */
#include "program_process.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brantwell::testing {

namespace {

// Takes the error as an argument because posix_spawn returns its error number, while the other
// calls leave theirs in errno.
[[noreturn]] void fail(const char* what, int error) {
  throw std::runtime_error(std::string("program process: ") + what + ": " + std::strerror(error));
}

/// Waits at most `bound` for `pid` to end; false when it still runs.
bool wait_for_end(pid_t pid, std::chrono::milliseconds bound) {
  // A pidfd turns readable when the process ends but does not reap it, so waitpid can still fetch
  // the status afterwards.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) fail("pidfd_open", errno);
  const auto deadline = std::chrono::steady_clock::now() + bound;
  int ready = 0;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd polled{pidfd, POLLIN, 0};
    // The time left is computed anew after each EINTR, so signals don't stretch the bound. It is
    // clamped to 0 because a negative timeout would make poll wait forever.
    ready = ::poll(&polled, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready >= 0 || errno != EINTR) break;
  }
  ::close(pidfd);
  return ready > 0;
}

}  // namespace

std::string program_path() {
  const char* path = std::getenv("BRANTWELL_BINARY");
  if (path == nullptr) throw std::runtime_error("BRANTWELL_BINARY is not set");
  return path;
}

ProgramProcess::ProgramProcess(const std::string& path, const std::vector<std::string>& environment,
                               const std::vector<std::string>& arguments) {
  int output_pipe[2];
  int error_pipe[2];
  // Close-on-exec keeps the original pipe ends out of the child; the dup2 copies lose the flag and
  // survive. The parent closes its write ends after the spawn, or the readers would never see the
  // end.
  if (::pipe2(output_pipe, O_CLOEXEC) != 0) fail("pipe2", errno);
  if (::pipe2(error_pipe, O_CLOEXEC) != 0) fail("pipe2", errno);
  output_pipe_ = output_pipe[0];
  error_pipe_ = error_pipe[0];

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, error_pipe[1], STDERR_FILENO);
  std::vector<char*> argv = {const_cast<char*>(path.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  const int spawned =
      ::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(output_pipe[1]);
  ::close(error_pipe[1]);
  // A constructor that throws runs no destructor, so the read ends are closed here.
  if (spawned != 0) {
    ::close(output_pipe_);
    ::close(error_pipe_);
    fail("posix_spawn", spawned);
  }
  output_reader_ = start_reader(output_pipe_, standard_output_);
  error_reader_ = start_reader(error_pipe_, standard_error_);
}

std::thread ProgramProcess::start_reader(int fd, std::string& text) {
  return std::thread([this, fd, &text] {
    char chunk[4096];
    while (true) {
      const ssize_t count = ::read(fd, chunk, sizeof chunk);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) return;
      // Locked for the append alone, not during the read, which may block.
      std::lock_guard lock(mutex_);
      text.append(chunk, static_cast<std::size_t>(count));
    }
  });
}

void ProgramProcess::limit_address_space_growth(std::size_t extra) {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string field;
  std::size_t mapped_kib = 0;
  // The size in KiB is the word after "VmSize:". If the field is not found, the extraction below
  // fails and throws.
  while (status >> field && field != "VmSize:") {
  }
  if (!(status >> mapped_kib)) throw std::runtime_error("program process: no VmSize");
  // With 1000 KiB mapped and an extra of 4096, both the soft and the hard limit become 1028096
  // bytes.
  const rlimit limit{mapped_kib * 1024 + extra, mapped_kib * 1024 + extra};
  if (::prlimit(pid_, RLIMIT_AS, &limit, nullptr) != 0) fail("prlimit", errno);
}

ProgramProcess::~ProgramProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  // Joined before the pipes are closed, since the threads still read from them.
  if (output_reader_.joinable()) output_reader_.join();
  if (error_reader_.joinable()) error_reader_.join();
  ::close(output_pipe_);
  ::close(error_pipe_);
}

ProgramExit ProgramProcess::wait(std::chrono::milliseconds bound) {
  ProgramExit exit;
  if (!wait_for_end(pid_, bound)) {
    // A killed child is still reaped below, so the result normally carries SIGKILL as its signal
    // too.
    exit.timed_out = true;
    ::kill(pid_, SIGKILL);
  }
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) fail("waitpid", errno);
  }
  pid_ = -1;
  // Joining waits for the end of both pipes, so the text copied below is complete.
  output_reader_.join();
  error_reader_.join();
  if (WIFEXITED(status)) exit.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) exit.signal = WTERMSIG(status);
  std::lock_guard lock(mutex_);
  exit.standard_output = standard_output_;
  exit.standard_error = standard_error_;
  return exit;
}

}  // namespace brantwell::testing
