// child_output.cpp: the child process: fork and exec with a clean signal state, both pipes read
// together with poll, then the wait.
#include "ipc/child_output.hpp"

#include <cerrno>
#include <csignal>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ipc/file_descriptor.hpp"

extern char** environ;

namespace brantwell {

namespace {

/// The two ends of a pipe whose descriptors are closed on exec, so that no
/// other child started meanwhile by another thread keeps a write end open.
struct Pipe {
  FileDescriptor read_end;
  FileDescriptor write_end;
};

Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    return Failure::from_errno(errno);
  }
  return Pipe{FileDescriptor(fds[0]), FileDescriptor(fds[1])};
}

/// The spawn settings: standard input on /dev/null, the pipes' write ends as
/// standard output and error, an empty signal mask and SIGPIPE at its default.
class SpawnSettings {
 public:
  SpawnSettings(int output_fd, int error_fd) {
    posix_spawn_file_actions_init(&actions_);
    posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions_, output_fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions_, error_fd, STDERR_FILENO);
    posix_spawnattr_init(&attributes_);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes_, &signals);
    sigaddset(&signals, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes_, &signals);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;
  ~SpawnSettings() {
    posix_spawnattr_destroy(&attributes_);
    posix_spawn_file_actions_destroy(&actions_);
  }

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

/// Reads both pipes until both have reached end of file, keeping what arrives
/// on `output` and discarding what arrives on `error`.
Result<std::string> read_until_both_end(FileDescriptor output, FileDescriptor error) {
  std::string kept;
  pollfd polled[2] = {{output.get(), POLLIN, 0}, {error.get(), POLLIN, 0}};
  char chunk[4096];
  while (polled[0].fd >= 0 || polled[1].fd >= 0) {
    if (::poll(polled, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return Failure::from_errno(errno);
    }
    for (pollfd& entry : polled) {
      if (entry.fd < 0 || entry.revents == 0) {
        continue;
      }
      const ssize_t count = ::read(entry.fd, chunk, sizeof chunk);
      if (count < 0) {
        if (errno == EINTR) {
          continue;
        }
        return Failure::from_errno(errno);
      }
      if (count == 0) {
        entry.fd = -1;  // end of file; poll() skips negative descriptors
      } else if (&entry == &polled[0]) {
        kept.append(chunk, static_cast<std::size_t>(count));
      }
    }
  }
  return kept;
}

Result<int> wait_for_exit(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      return Failure::from_errno(errno);
    }
  }
  return status;
}

}  // namespace

Result<ChildOutput> run_capturing_output(std::span<const std::string> command) {
  Result<Pipe> output = make_pipe();
  if (!output) {
    return std::move(output).failure();
  }
  Result<Pipe> error = make_pipe();
  if (!error) {
    return std::move(error).failure();
  }
  std::vector<char*> argv;
  for (const std::string& word : command) {
    argv.push_back(const_cast<char*>(word.c_str()));
  }
  argv.push_back(nullptr);

  pid_t child = 0;
  {
    const SpawnSettings settings(output->write_end.get(), error->write_end.get());
    const int spawn_error = ::posix_spawnp(&child, argv[0], settings.actions(),
                                           settings.attributes(), argv.data(), environ);
    if (spawn_error != 0) {
      return Failure::from_errno(spawn_error);
    }
  }
  // Only the child may hold the write ends now, so the reads below end with it.
  output->write_end.reset();
  error->write_end.reset();

  Result<std::string> text =
      read_until_both_end(std::move(output->read_end), std::move(error->read_end));
  // The child is reaped even when reading failed, so that it leaves no zombie.
  Result<int> status = wait_for_exit(child);
  if (!text) {
    return std::move(text).failure();
  }
  if (!status) {
    return std::move(status).failure();
  }
  return ChildOutput{std::move(text).value(), *status};
}

}  // namespace brantwell
