// failure.hpp: Failure, what an operation ends with instead of success.
#pragma once

#include <memory>
#include <string>

namespace brantwell {

/// What an operation or a loop ends with instead of success: a message and an
/// optional chain of causes. Move-only, so that a failure has one owner at a time.
class Failure {
 public:
  explicit Failure(std::string message);
  Failure(std::string message, Failure cause);

  /// The failure for an operating-system error number: the system's text for it,
  /// then " (os error N)", for example "No such file or directory (os error 2)".
  static Failure from_errno(int error_number);

  Failure(Failure&&) noexcept = default;
  Failure& operator=(Failure&&) noexcept = default;
  Failure(const Failure&) = delete;
  Failure& operator=(const Failure&) = delete;

  /// The failure's own message, without its causes.
  const std::string& message() const { return message_; }
  /// The failure that caused this one, or null.
  const Failure* cause() const { return cause_.get(); }
  /// The operating-system error number of a failure made by `from_errno`, else 0.
  int os_error() const { return os_error_; }

 private:
  std::string message_;
  std::unique_ptr<Failure> cause_;
  int os_error_ = 0;
};

}  // namespace brantwell
