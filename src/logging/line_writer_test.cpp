// line_writer_test.cpp: tests of the line format and of whole, uninterleaved lines.
#include "logging/line_writer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <concepts>
#include <csignal>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

namespace brantwell::logging {
namespace {

/// A pipe whose read end collects what the writer under test writes.
class Pipe {
 public:
  Pipe() {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    read_fd_ = fds[0];
    write_fd_ = fds[1];
  }
  ~Pipe() {
    // Safe after `drain`, because `close_write_end` leaves -1 behind and does nothing the second
    // time.
    close_write_end();
    ::close(read_fd_);
  }
  int write_fd() const { return write_fd_; }
  void close_write_end() {
    if (write_fd_ >= 0) ::close(write_fd_);
    write_fd_ = -1;
  }
  /// Closes the write end and reads everything up to the end.
  std::string drain() {
    // `read` reports the end only once no write end is open, so reading first would wait forever.
    // Nothing empties the pipe before this, so only tests whose whole output fits in it may use
    // `drain`.
    close_write_end();
    return read_all();
  }
  /// Reads everything until the write end is closed.
  std::string read_all() {
    std::string out;
    char chunk[65536];
    // Zero bytes means the end; an interrupted read is simply tried again.
    for (ssize_t n; (n = ::read(read_fd_, chunk, sizeof chunk)) != 0;) {
      if (n > 0)
        out.append(chunk, static_cast<std::size_t>(n));
      else if (errno != EINTR)
        throw std::runtime_error("read failed");
    }
    return out;
  }

 private:
  int read_fd_;
  int write_fd_;
};

// `format` is only viewed, not copied, which is enough because a temporary callable lives until
// this call returns. The constraint keeps string messages out of this overload.
template <class Format>
requires std::invocable<Format&, std::string&>
void write(const LineWriter& writer, Level level, std::string_view module_path, Format&& format) {
  // The target name differs from the module path, so a line that printed the wrong one would fail
  // the comparisons.
  writer.write(Record{level, Target{"target", module_path}, std::source_location::current()},
               MessageFormatter(format));
}

void write(const LineWriter& writer, Level level, std::string_view module_path,
           std::string_view message) {
  write(writer, level, module_path, [message](std::string& line) { line.append(message); });
}

TEST(LineWriter, FormatsLevelModulePathAndMessage) {
  struct Case {
    Level level;
    std::string_view module_path;
    std::string_view message;
    std::string_view line;
  };
  // The odd rows fix the edge cases: a newline inside a message stays as it is, an empty message
  // keeps the space after the bracket, and a byte that is not UTF-8 passes through unchanged.
  const Case cases[] = {
      {Level::Debug, "brantwell", "Sender loop ended", "DEBUG [brantwell] Sender loop ended\n"},
      {Level::Error, "a::b", "x", "ERROR [a::b] x\n"},
      {Level::Warn, "w", "two\nlines", "WARN [w] two\nlines\n"},
      {Level::Info, "i", "", "INFO [i] \n"},
      {Level::Trace, "", "no module path", "TRACE [<unnamed>] no module path\n"},
      {Level::Debug, "brantwell", "raw \xFF bytes", "DEBUG [brantwell] raw \xFF bytes\n"},
  };
  Pipe pipe;
  // Lines and diagnostics share one pipe, so an unexpected diagnostic would show up in the
  // compared text.
  const LineWriter writer(pipe.write_fd(), pipe.write_fd());
  std::string expected;
  for (const Case& c : cases) {
    write(writer, c.level, c.module_path, c.message);
    expected += c.line;
  }
  EXPECT_EQ(pipe.drain(), expected);
}

TEST(LineWriter, LineLoggedWhileFormattingAnotherIsWrittenWhole) {
  Pipe pipe;
  const LineWriter writer(pipe.write_fd(), pipe.write_fd());
  // The inner record is logged while the outer line is half built. It comes out first, since the
  // outer line is written only after its formatter returns, and "before " must survive it.
  write(writer, Level::Debug, "outer", [&](std::string& line) {
    line += "before ";
    write(writer, Level::Trace, "inner", "inner message");
    line += "after";
  });
  write(writer, Level::Info, "next", "reuses the buffer");
  EXPECT_EQ(pipe.drain(),
            "TRACE [inner] inner message\n"
            "DEBUG [outer] before after\n"
            "INFO [next] reuses the buffer\n");
}

TEST(LineWriter, LinesFromManyThreadsNeverInterleave) {
  constexpr int kThreads = 8;
  constexpr int kLines = 300;
  Pipe pipe;
  const LineWriter writer(pipe.write_fd(), pipe.write_fd());
  std::string output;
  // The threads write about 9 MB in total, far more than a pipe holds, so something must read
  // while they write.
  std::thread reader([&] { output = pipe.read_all(); });
  {
    // Leaving this scope joins the writers, so every line is written before the write end is
    // closed.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&writer, t] {
        for (int i = 0; i < kLines; ++i) {
          // Some lines are longer than the pipe's atomic write size.
          const std::string body(static_cast<std::size_t>(i * 37 % 9000),
                                 static_cast<char>('a' + t));
          write(writer, Level::Debug, std::to_string(t), [&](std::string& line) { line += body; });
        }
      });
    }
  }
  // Must come before the join: `read_all` returns only once the write end is closed.
  pipe.close_write_end();
  reader.join();

  // `counts[t]` is the number of lines seen from thread `t` and so the index of its next one,
  // which checks each thread's order too. With two lines seen from thread 2, the next body must be
  // 74 times 'c'.
  std::vector<int> counts(kThreads);
  std::size_t start = 0;
  while (start < output.size()) {
    const std::size_t end = output.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    const std::string_view line(output.data() + start, end - start);
    ASSERT_TRUE(line.starts_with("DEBUG [")) << line.substr(0, 40);
    // "DEBUG [" has 7 characters, so index 7 is the thread number. This needs `kThreads` to be at
    // most 10, so that the number stays one digit.
    const int t = line[7] - '0';
    ASSERT_TRUE(t >= 0 && t < kThreads);
    const std::string_view body = line.substr(std::string_view("DEBUG [0] ").size());
    EXPECT_EQ(body.size(), static_cast<std::size_t>(counts[t] * 37 % 9000));
    EXPECT_EQ(body.find_first_not_of(static_cast<char>('a' + t)), std::string_view::npos);
    ++counts[t];
    start = end + 1;
  }
  EXPECT_EQ(counts, std::vector<int>(kThreads, kLines));
}

std::atomic<int> alarms{0};

TEST(LineWriter, InterruptedAndPartialWritesAreContinued) {
  // A long line through a small pipe blocks the writer many
  // times; a frequent SIGALRM without SA_RESTART interrupts those waits.
  Pipe pipe;
  ::fcntl(pipe.write_fd(), F_SETPIPE_SZ, 4096);
  struct sigaction action {
  }, previous{};
  // A lambda without captures converts to a plain handler, so the counter has to be a global.
  action.sa_handler = [](int) { alarms.fetch_add(1, std::memory_order_relaxed); };
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(::sigaction(SIGALRM, &action, &previous), 0);

  // Only this thread takes the signal.
  sigset_t alarm_set;
  // SIGALRM is blocked while the reader starts, because a new thread inherits the mask; unblocking
  // it afterwards affects this thread alone.
  sigemptyset(&alarm_set);
  sigaddset(&alarm_set, SIGALRM);
  ::pthread_sigmask(SIG_BLOCK, &alarm_set, nullptr);
  std::string output;
  std::thread reader([&] { output = pipe.read_all(); });
  ::pthread_sigmask(SIG_UNBLOCK, &alarm_set, nullptr);

  const itimerval every_100us{{0, 100}, {0, 100}};
  ::setitimer(ITIMER_REAL, &every_100us, nullptr);
  // 4 MiB, about a thousand times the requested pipe size.
  const std::string body(4 << 20, 'x');
  const LineWriter writer(pipe.write_fd(), pipe.write_fd());
  write(writer, Level::Info, "long", body);
  // A zero value disarms the timer. That has to happen before the old action returns, since the
  // default action of SIGALRM ends the process.
  const itimerval stop{};
  ::setitimer(ITIMER_REAL, &stop, nullptr);
  ::sigaction(SIGALRM, &previous, nullptr);
  pipe.close_write_end();
  reader.join();

  EXPECT_EQ(output, "INFO [long] " + body + "\n");
  // Without at least one alarm the test would have passed without exercising an interruption.
  EXPECT_GT(alarms.load(), 0);
}

TEST(LineWriter, ReportsFormattingFailureAndWritesWhatWasFormatted) {
  Pipe pipe;
  const LineWriter writer(pipe.write_fd(), pipe.write_fd());
  // The exception must not leave `write`: its text is reported first, then the part already
  // appended is written as a normal line.
  write(writer, Level::Debug, "brantwell", [](std::string& line) {
    line += "partial";
    throw std::runtime_error("no such field");
  });
  write(writer, Level::Warn, "brantwell", [](std::string&) { throw std::bad_alloc(); });
  write(writer, Level::Info, "brantwell", "still logging");
  EXPECT_EQ(pipe.drain(),
            "[brantwell log] formatting failed with no such field\n"
            "DEBUG [brantwell] partial\n"
            "[brantwell log] formatting failed with std::bad_alloc\n"
            "WARN [brantwell] \n"
            "INFO [brantwell] still logging\n");
}

TEST(LineWriter, ReportsWriteFailureAndLosesTheLine) {
  // Writing to a descriptor opened only for reading fails with EBADF, which is error 9 on Linux.
  const int read_only = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(read_only, 0);
  Pipe diagnostics;
  const LineWriter writer(read_only, diagnostics.write_fd());
  write(writer, Level::Debug, "brantwell", "lost");
  write(writer, Level::Debug, "brantwell", "lost too");
  ::close(read_only);
  // Each lost line gives both reports, so two lines give the pair twice.
  const std::string failure =
      "[brantwell log] writing failed with Bad file descriptor (os error 9)\n"
      "[brantwell log] writing log line failed with Bad file descriptor (os error 9)\n";
  EXPECT_EQ(diagnostics.drain(), failure + failure);
}

}  // namespace
}  // namespace brantwell::logging
