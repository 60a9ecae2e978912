// standard_streams.cpp: writing all of a text to a descriptor.
#include "supervision/standard_streams.hpp"

#include <unistd.h>

#include <cerrno>

namespace brantwell {
namespace {

/// Writes all of `text` to the descriptor `fd`.
Status write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return Failure::from_errno(errno);
    if (written == 0) return Failure("write zero");
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return Status();
}

}  // namespace

Status write_standard_output(std::string_view text) { return write_all(STDOUT_FILENO, text); }

void write_standard_error(std::string_view text) {
  // A failure has nowhere to go.
  static_cast<void>(write_all(STDERR_FILENO, text));
}

}  // namespace brantwell
