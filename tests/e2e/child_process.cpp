/*
 * Starts helper programs with posix_spawnp(), each as leader of a new process group, and ends that
 * group when the owning object is destroyed. The child's pid doubles as the group id, so a signal
 * to the negated pid reaches the helper and whatever else is in its group. running() and the
 * destructor share reaped_, which records that the exit status has been collected and must not be
 * waited for again. environment_with() builds the complete variable list that a child is started
 * with.
 */
#include "child_process.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace brantwell::testing {

namespace {

constexpr std::chrono::seconds kTerminateBound{5};
constexpr std::chrono::milliseconds kPollStep{10};

[[noreturn]] void fail(const std::string& what, int error) {
  throw std::runtime_error("child process: " + what + ": " + std::strerror(error));
}

/// The name of a "NAME=value" entry.
std::string_view variable_name(std::string_view entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

bool has_ended(pid_t pid) {
  // WNOWAIT leaves the child waitable for its owner. With WNOHANG, waitid() also returns 0 while
  // the child still runs, so the zeroed si_pid is what tells the two cases apart.
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

std::vector<std::string> environment_with(const std::vector<std::string>& overrides,
                                          const std::vector<std::string>& removed) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view name = variable_name(*entry);
    // An override "DISPLAY=:3" is compared by "DISPLAY" alone, so the inherited entry gives way to
    // it.
    const auto named = [&](std::string_view other) { return variable_name(other) == name; };
    if (std::none_of(overrides.begin(), overrides.end(), named) &&
        std::find(removed.begin(), removed.end(), name) == removed.end()) {
      result.emplace_back(*entry);
    }
  }
  // Overrides are not checked against `removed`: a name in both lists ends up set.
  result.insert(result.end(), overrides.begin(), overrides.end());
  return result;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment,
                           const std::string& output_path, int inherited_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_path.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0644);
  // File actions run in order, so this must follow the open of standard output for both streams to
  // share one appending descriptor.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  if (inherited_fd >= 0) posix_spawn_file_actions_adddup2(&actions, inherited_fd, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 means the child's own pid becomes its group id, which the destructor relies on.
  posix_spawnattr_setpgroup(&attributes, 0);

  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  const int spawned =
      ::posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp() returns its error code instead of setting errno, hence the explicit argument.
  if (spawned != 0) fail("cannot start " + argv[0], spawned);
}

ChildProcess::~ChildProcess() {
  ::kill(-pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + kTerminateBound;
  while (running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kPollStep);
  }
  // Whatever the group still holds, the leader included if it ignored SIGTERM.
  ::kill(-pid_, SIGKILL);
  while (!reaped_ && ::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

bool ChildProcess::running() {
  if (reaped_) return false;
  int status = 0;
  // waitpid() returns 0 while the child runs, so only a return of the pid itself counts as reaped.
  reaped_ = ::waitpid(pid_, &status, WNOHANG) == pid_;
  return !reaped_;
}

}  // namespace brantwell::testing
