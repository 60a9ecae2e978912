// standard_streams_test.cpp: tests of whole writes to standard output: long texts and failed
// writes.
#include "supervision/standard_streams.hpp"

#include <cstdio>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace brantwell {
namespace {

/// Puts the descriptor `fd` in place of standard output for the life of
/// this object.
class ReplacedStandardOutput {
 public:
  explicit ReplacedStandardOutput(int fd) {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    ::dup2(fd, STDOUT_FILENO);
  }
  ReplacedStandardOutput(const ReplacedStandardOutput&) = delete;
  ReplacedStandardOutput& operator=(const ReplacedStandardOutput&) = delete;
  ~ReplacedStandardOutput() {
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }

 private:
  int saved_ = -1;
};

// More than a pipe holds at once arrives whole, through partial writes.
TEST(WriteStandardOutput, WritesAllOfALongText) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  const std::string text(200000, 'x');
  std::string received;
  std::thread reader([&] {
    char chunk[4096];
    for (ssize_t count; (count = ::read(fds[0], chunk, sizeof chunk)) > 0;) {
      received.append(chunk, static_cast<std::size_t>(count));
    }
  });
  Status written;
  {
    ReplacedStandardOutput replaced(fds[1]);
    written = write_standard_output(text);
  }
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  ASSERT_TRUE(written.ok()) << written.failure().message();
  EXPECT_EQ(received, text);
}

// A full device refuses the text; the failure is the system's error, not a
// success that printed nothing.
TEST(WriteStandardOutput, AFailedWriteIsTheSystemsError) {
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  Status written;
  {
    ReplacedStandardOutput replaced(full);
    written = write_standard_output("brantwell 0.1.0\n");
  }
  ::close(full);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.failure().message(), "No space left on device (os error 28)");
}

}  // namespace
}  // namespace brantwell
