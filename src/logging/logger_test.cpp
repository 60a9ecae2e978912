// logger_test.cpp: tests of the installed facility, in a process of its own.
#include "logging/logger.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace brantwell::logging {
namespace {

/// A message that counts how often it was formatted.
struct CountingMessage {
  int* calls;
  std::string_view text;
  void operator()(std::string& line) const {
    ++*calls;
    line += text;
  }
};

/// Everything written to a pipe's read end until its write ends are closed.
std::string read_all(int fd) {
  std::string out;
  char chunk[4096];
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) != 0;) {
    if (n > 0)
      out.append(chunk, static_cast<std::size_t>(n));
    else if (errno != EINTR)
      break;
  }
  return out;
}

// The facility installs once per process, so one test follows it from before
// start-up to a second, refused start.
TEST(StartLogging, GatesFiltersWritesToStandardErrorAndInstallsOnce) {
  int calls = 0;
  EXPECT_FALSE(enabled(Level::Error));
  log(Level::Error, kProgram, CountingMessage{&calls, "before start"});
  EXPECT_EQ(calls, 0);

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const int saved_stderr = ::dup(STDERR_FILENO);
  ASSERT_GE(::dup2(fds[1], STDERR_FILENO), 0);
  ::close(fds[1]);

  ::setenv(kLogVariable, " brantwell = info , framed = off", 1);
  const Status started = start_logging();
  const Target framed_reader{"framed_reader", "brantwell::framed_reader"};
  log(Level::Debug, kProgram, CountingMessage{&calls, "above the maximum level"});
  log(Level::Info, kProgram, CountingMessage{&calls, "formatted once"});
  log(Level::Info, framed_reader, CountingMessage{&calls, "dropped by its filter"});
  log(Level::Error, Target{"brantwell", ""}, "constant message");
  ::setenv(kLogVariable, "trace", 1);
  const Status restarted = start_logging();
  log(Level::Trace, kProgram, "the first specification stays");

  ::dup2(saved_stderr, STDERR_FILENO);
  ::close(saved_stderr);
  const std::string written = read_all(fds[0]);
  ::close(fds[0]);

  EXPECT_TRUE(started.ok());
  EXPECT_TRUE(enabled(Level::Info));
  EXPECT_FALSE(enabled(Level::Debug));
  EXPECT_EQ(calls, 1);  // only the record that was written was formatted
  EXPECT_EQ(written, "INFO [brantwell] formatted once\nERROR [<unnamed>] constant message\n");
  ASSERT_FALSE(restarted.ok());
  EXPECT_EQ(restarted.failure().message(), "Logger initialization failed");
}

}  // namespace
}  // namespace brantwell::logging
