#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "program_process.hpp"

namespace brantwell::testing {
namespace {

class StartupFailureTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/brantwell-startup-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
  }
  void TearDown() override { rmdir(directory_.c_str()); }

  std::string directory_;
};

// Nothing listens at the socket path: both loops fail to connect, the error
// report names the system's error, and neither loop logs that it ended.
TEST_P(StartupFailureTest, NoWindowManagerListeningExitsWithTheSystemError) {
  std::vector<std::string> environment = {"I3SOCK=" + directory_ + "/absent.sock"};
  if (*GetParam() != '\0') environment.push_back(std::string("BRANTWELL_LOG=") + GetParam());

  ProgramProcess program(program_path(), environment);
  const ProgramExit exit = program.wait();

  ASSERT_FALSE(exit.timed_out);
  EXPECT_EQ(exit.exit_code, 1);
  EXPECT_EQ(exit.standard_error, "Error: No such file or directory (os error 2)\n");
}

INSTANTIATE_TEST_SUITE_P(LogSettings, StartupFailureTest, ::testing::Values("", "debug"));

}  // namespace
}  // namespace brantwell::testing
