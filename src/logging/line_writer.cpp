// line_writer.cpp: formatting a record as a line and writing it under the process's lock.
#include "logging/line_writer.hpp"

#include <array>
#include <cerrno>
#include <exception>
#include <initializer_list>
#include <mutex>
#include <string>

#include <sys/uio.h>

#include "supervision/failure.hpp"

namespace brantwell::logging {
namespace {

/// Taken for every write of a line or diagnostic, so that each reaches the
/// file in one piece.
std::mutex write_mutex;

/// The calling thread's line buffer, reused from line to line.
thread_local std::string thread_buffer;
thread_local bool thread_buffer_in_use = false;

/// The buffer a line is formatted into: the thread's own, or a temporary one
/// while the thread's buffer holds a line that is still being formatted (a
/// record logged from inside a message's formatting).
class LineBuffer {
 public:
  LineBuffer() : owns_thread_buffer_(!thread_buffer_in_use) {
    if (owns_thread_buffer_) thread_buffer_in_use = true;
  }
  ~LineBuffer() {
    if (owns_thread_buffer_) {
      thread_buffer.clear();
      thread_buffer_in_use = false;
    }
  }
  LineBuffer(const LineBuffer&) = delete;
  LineBuffer& operator=(const LineBuffer&) = delete;

  std::string& text() { return owns_thread_buffer_ ? thread_buffer : temporary_; }

 private:
  bool owns_thread_buffer_;
  std::string temporary_;
};

/// Writes the concatenation of up to six pieces to `fd` as one write-all:
/// interrupted calls are retried and partial writes continued.
Status write_all(int fd, std::initializer_list<std::string_view> pieces) {
  std::array<iovec, 6> vectors;
  int count = 0;
  for (std::string_view piece : pieces) {
    if (!piece.empty()) vectors[count++] = {const_cast<char*>(piece.data()), piece.size()};
  }
  iovec* next = vectors.data();
  while (count > 0) {
    const ssize_t written = ::writev(fd, next, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return Failure::from_errno(errno);
    }
    if (written == 0) return Failure("failed to write whole buffer");
    auto remaining = static_cast<std::size_t>(written);
    while (count > 0 && remaining >= next->iov_len) {
      remaining -= next->iov_len;
      ++next;
      --count;
    }
    if (count > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + remaining;
      next->iov_len -= remaining;
    }
  }
  return {};
}

/// Writes the diagnostic line "<tag> <step> failed with <error>" to `fd`; a
/// diagnostic that cannot be written is dropped. The caller holds the lock.
void write_diagnostic(int fd, std::string_view step, std::string_view error) {
  (void)write_all(fd, {kDiagnosticTag, " ", step, " failed with ", error, "\n"});
}

}  // namespace

LineWriter::LineWriter(int line_fd, int diagnostic_fd)
    : line_fd_(line_fd), diagnostic_fd_(diagnostic_fd) {}

void LineWriter::write(const Record& record, MessageFormatter message) const noexcept {
  LineBuffer buffer;
  std::string& line = buffer.text();
  // The line feed is written as a piece of its own, so that even a line whose
  // formatting ran out of memory is completed.
  try {
    const std::string_view module_path =
        record.target.module_path.empty() ? "<unnamed>" : record.target.module_path;
    line.append(level_text(record.level)).append(" [").append(module_path).append("] ");
    message(line);
  } catch (const std::exception& error) {
    std::scoped_lock lock(write_mutex);
    write_diagnostic(diagnostic_fd_, "formatting", error.what());
  } catch (...) {
    std::scoped_lock lock(write_mutex);
    write_diagnostic(diagnostic_fd_, "formatting", "an unknown exception");
  }

  std::scoped_lock lock(write_mutex);
  // A failure that cannot even be described (no memory for the error text)
  // goes unreported: logging never stops the program.
  try {
    const Status written = write_all(line_fd_, {line, "\n"});
    if (written.ok()) return;
    write_diagnostic(diagnostic_fd_, "writing", written.failure().message());
    write_diagnostic(diagnostic_fd_, "writing log line", written.failure().message());
  } catch (...) {
  }
}

}  // namespace brantwell::logging
