// error_report_test.cpp: tests of the error report's layout.
#include "supervision/error_report.hpp"

#include <gtest/gtest.h>

namespace brantwell {
namespace {

TEST(ErrorReport, WithoutCauseIsOneLine) {
  EXPECT_EQ(format_error_report(Failure("channel closed")), "Error: channel closed\n");
}

TEST(ErrorReport, OneCauseIsIndentedByFourBlanks) {
  // The only cause has no cause of its own, so the report leaves out the numbers.
  Failure failure("reading the tree", Failure("first line\nsecond line"));
  EXPECT_EQ(format_error_report(failure),
            "Error: reading the tree\n"
            "\n"
            "Caused by:\n"
            "    first line\n"
            "    second line\n");
}

TEST(ErrorReport, SeveralCausesAreNumberedFromZero) {
  Failure failure("top\nmore", Failure("middle", Failure("bottom\nline two")));
  // The label format "%5d: " makes "    0: " seven columns wide, so a cause's later lines get
  // seven blanks to line up. The top message is appended as it is, which leaves "more" without an
  // indent.
  EXPECT_EQ(format_error_report(failure),
            "Error: top\nmore\n"
            "\n"
            "Caused by:\n"
            "    0: middle\n"
            "    1: bottom\n"
            "       line two\n");
}

TEST(ErrorReport, SystemErrorsCarryTheirNumber) {
  // The wording comes from strerror_r, so these expectations depend on the C library and the
  // locale.
  EXPECT_EQ(Failure::from_errno(2).message(), "No such file or directory (os error 2)");
  EXPECT_EQ(Failure::from_errno(32).message(), "Broken pipe (os error 32)");
}

}  // namespace
}  // namespace brantwell
