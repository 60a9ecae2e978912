// failure.cpp: failures and the text of an operating-system error.
#include "supervision/failure.hpp"

#include <cstring>
#include <utility>

namespace brantwell {

Failure::Failure(std::string message) : message_(std::move(message)) {}

Failure::Failure(std::string message, Failure cause)
    : message_(std::move(message)), cause_(std::make_unique<Failure>(std::move(cause))) {}

Failure Failure::from_errno(int error_number) {
  char buffer[256];
  // The GNU strerror_r returns the text, which may or may not live in `buffer`.
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  Failure failure(std::string(text) + " (os error " + std::to_string(error_number) + ")");
  failure.os_error_ = error_number;
  return failure;
}

}  // namespace brantwell
