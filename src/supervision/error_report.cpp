// error_report.cpp: formatting a failure and its chain of causes.
#include "supervision/error_report.hpp"

#include <cstdio>
#include <string_view>

namespace brantwell {
namespace {

/// Appends `message`, putting `indent` before each of its lines after the first.
void append_indented(std::string& out, std::string_view message, std::string_view indent) {
  for (auto at = message.find('\n'); at != std::string_view::npos; at = message.find('\n')) {
    out.append(message.substr(0, at + 1));
    out.append(indent);
    message.remove_prefix(at + 1);
  }
  out.append(message);
}

}  // namespace

std::string format_error_report(const Failure& failure) {
  std::string out = "Error: " + failure.message();
  const Failure* cause = failure.cause();
  if (cause) {
    out += "\n\nCaused by:";
    // Settled before the loop, because the first cause's layout already depends on whether another
    // follows.
    bool several = cause->cause() != nullptr;
    for (int number = 0; cause; cause = cause->cause(), ++number) {
      out += '\n';
      if (several) {
        char label[16];
        // Up to 99999 the label is seven characters wide, matching the seven blanks that indent
        // continuation lines.
        std::snprintf(label, sizeof label, "%5d: ", number);
        out += label;
        append_indented(out, cause->message(), "       ");
      } else {
        out += "    ";
        append_indented(out, cause->message(), "    ");
      }
    }
  }
  out += '\n';
  return out;
}

}  // namespace brantwell
