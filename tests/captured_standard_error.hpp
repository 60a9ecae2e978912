#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

namespace brantwell::testing {

/// Sends what is written on standard error (where the log facility writes)
/// into memory for the life of this object, restoring the real one after.
class CapturedStandardError {
 public:
  CapturedStandardError() {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    captured_ = ::memfd_create("captured-standard-error", MFD_CLOEXEC);
    if (saved_ < 0 || captured_ < 0 || ::dup2(captured_, STDERR_FILENO) < 0) {
      throw std::runtime_error("cannot capture standard error");
    }
  }
  CapturedStandardError(const CapturedStandardError&) = delete;
  CapturedStandardError& operator=(const CapturedStandardError&) = delete;
  ~CapturedStandardError() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    ::close(captured_);
  }

  /// Everything written so far.
  std::string text() const {
    std::string all;
    char chunk[4096];
    for (off_t offset = 0;;) {
      const ssize_t count = ::pread(captured_, chunk, sizeof chunk, offset);
      if (count <= 0) return all;
      all.append(chunk, static_cast<std::size_t>(count));
      offset += count;
    }
  }

 private:
  int saved_ = -1;
  int captured_ = -1;
};

}  // namespace brantwell::testing
