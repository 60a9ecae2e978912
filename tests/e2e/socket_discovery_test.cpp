#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brantwell_test_base.hpp"
#include "i3_session.hpp"

namespace brantwell::testing {
namespace {

class SocketDiscoveryTest : public BrantwellTest,
                            public ::testing::WithParamInterface<const char*> {
 protected:
  /// brantwell's environment: I3SOCK, SWAYSOCK alone (as a program started
  /// outside sway may see it), or DISPLAY and a PATH holding i3 so that it
  /// asks `i3 --get-socketpath`, which only i3 answers; i3 is made to answer
  /// with the recorder's socket.
  std::vector<std::string> environment() {
    const std::string way = GetParam();
    if (way == "I3SOCK") return {"BRANTWELL_LOG=debug", "I3SOCK=" + session_->socket_path()};
    if (way == "SWAYSOCK") return {"BRANTWELL_LOG=debug", "SWAYSOCK=" + session_->socket_path()};
    auto& i3 = dynamic_cast<I3Session&>(*session_);
    i3.point_discovery_at_recorder();
    const char* path = std::getenv("PATH");
    return {"BRANTWELL_LOG=debug", "DISPLAY=" + i3.display(),
            std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin")};
  }
};

// Each way brantwell reaches this session's window manager: its command for
// a new window arrives there, and it ends when that window manager exits.
TEST_P(SocketDiscoveryTest, FindsTheRunningWindowManager) {
  if (std::string(GetParam()) == "DISPLAY" && session_->name() != "i3") {
    GTEST_SKIP() << "only i3 answers i3 --get-socketpath";
  }
  ProgramProcess& brantwell = start_brantwell(environment());
  session_->open_window("only");
  EXPECT_EQ(session_->wait_for_split_commands(1), (std::vector<std::string>{"split h"}));
  session_->send_final("exit");

  const ProgramExit exit = brantwell.wait(std::chrono::seconds(10));
  ASSERT_FALSE(exit.timed_out);
  EXPECT_EQ(exit.exit_code, 0);
  EXPECT_EQ(
      exit.standard_error,
      std::string("DEBUG [brantwell] name=Some(\"only\"), tabbed_parent=false\n") + kEndLines);
}

INSTANTIATE_TEST_SUITE_P(Ways, SocketDiscoveryTest,
                         ::testing::Values("I3SOCK", "SWAYSOCK", "DISPLAY"));

}  // namespace
}  // namespace brantwell::testing
