#pragma once

#include <asio/error.hpp>

#include "supervision/failure.hpp"

namespace brantwell {

/// The failure for an error reported by Asio: the system's text and number for
/// operating-system errors, Asio's own text otherwise.
inline Failure failure_from(const asio::error_code& error) {
  if (error.category() == asio::system_category()) {
    return Failure::from_errno(error.value());
  }
  return Failure(error.message());
}

}  // namespace brantwell
