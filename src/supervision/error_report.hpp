// error_report.hpp: the error report that a failed run writes to standard error.
#pragma once

#include <string>

#include "supervision/failure.hpp"

namespace brantwell {

/// The report of a failure on standard error: "Error: " and its message, then
/// under "Caused by:" each cause of its chain, indented, and a final line feed.
std::string format_error_report(const Failure& failure);

}  // namespace brantwell
