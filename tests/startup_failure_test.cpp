#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_process.hpp"

namespace brantwell::testing {
namespace {

/// A directory for the test to put PATH on, holding at most a scripted `i3`.
class StartupFailureTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/brantwell-startup-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  /// Makes `i3` in the directory a shell script with `body`.
  void script_i3(const std::string& body) {
    const std::string script = directory_ + "/i3";
    std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  }

  /// Runs the program with `environment` and the log setting of the test's
  /// parameter, and checks that it ends with status 1 and `report` alone.
  void expect_report(std::vector<std::string> environment, const std::string& report) {
    if (*GetParam() != '\0') environment.push_back(std::string("BRANTWELL_LOG=") + GetParam());
    ProgramProcess program(program_path(), environment);
    const ProgramExit exit = program.wait();
    ASSERT_FALSE(exit.timed_out);
    EXPECT_EQ(exit.exit_code, 1);
    EXPECT_EQ(exit.standard_error, report);
  }

  std::string directory_;
};

// Nothing listens at the socket path: both loops fail to connect, the error
// report names the path, where it came from and the system's error, and
// neither loop logs that it ended.
TEST_P(StartupFailureTest, NoSocketAtThePathNamesThePath) {
  const std::string path = directory_ + "/absent.sock";
  expect_report({"I3SOCK=" + path},
                "Error: cannot connect to the window manager's socket \"" + path +
                    "\" (from I3SOCK)\n\nCaused by:\n    No such file or directory (os error 2)\n");
}

// With neither variable set and no i3 on PATH, the report names the child
// that could not be run, so that it does not read like a missing socket.
TEST_P(StartupFailureTest, NoI3OnThePathNamesTheChild) {
  expect_report({"PATH=" + directory_},
                "Error: cannot run \"i3 --get-socketpath\" (I3SOCK and SWAYSOCK are unset)\n\n"
                "Caused by:\n    No such file or directory (os error 2)\n");
}

// An i3 that finds no window manager (as without DISPLAY) exits with 1.
TEST_P(StartupFailureTest, AFailedDiscoveryNamesTheChildsStatus) {
  script_i3("exit 1");
  expect_report({"PATH=" + directory_},
                "Error: Unable to get i3 socket path (I3SOCK and SWAYSOCK are unset)\n\n"
                "Caused by:\n    \"i3 --get-socketpath\" exited with status 1\n");
}

INSTANTIATE_TEST_SUITE_P(LogSettings, StartupFailureTest, ::testing::Values("", "debug"));

}  // namespace
}  // namespace brantwell::testing
