#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "brantwell_test_base.hpp"
#include "i3_connection.hpp"
#include "i3_session.hpp"

namespace brantwell::testing {
namespace {

constexpr std::chrono::seconds kEndBound{10};

class EndTest : public BrantwellTest, public ::testing::WithParamInterface<const char*> {};

// When the window manager exits, or i3 restarts, it closes brantwell's
// connections; brantwell then ends by itself with status 0, the sender
// loop's line first. sway has no restart.
TEST_P(EndTest, EndsWithStatusZeroWhenTheWindowManagerClosesItsConnections) {
  if (std::string(GetParam()) == "restart" && session_->name() != "i3") {
    GTEST_SKIP() << session_->name() << " has no restart";
  }
  ProgramProcess& brantwell = start_brantwell();

  session_->send_final(GetParam());

  const ProgramExit exit = brantwell.wait(kEndBound);
  ASSERT_FALSE(exit.timed_out);
  EXPECT_EQ(exit.exit_code, 0);
  EXPECT_EQ(exit.standard_error, kEndLines);
}

INSTANTIATE_TEST_SUITE_P(Commands, EndTest, ::testing::Values("exit", "restart"));

using LifecycleTest = BrantwellTest;

// SIGTERM ends brantwell at once by the signal: no log line, no error report.
TEST_F(LifecycleTest, SigtermEndsItSilently) {
  ProgramProcess& brantwell = start_brantwell();

  ASSERT_EQ(::kill(brantwell.pid(), SIGTERM), 0);

  const ProgramExit exit = brantwell.wait(kEndBound);
  ASSERT_FALSE(exit.timed_out);
  EXPECT_EQ(exit.signal, SIGTERM);
  EXPECT_EQ(exit.standard_error, "");
}

// Reloading the configuration keeps brantwell's connections: on sway that is
// why brantwell is started with exec, not exec_always. It goes on splitting.
TEST_F(LifecycleTest, KeepsWorkingAcrossAReload) {
  ProgramProcess& brantwell = start_brantwell();
  session_->open_window("before");
  ASSERT_EQ(session_->wait_for_split_commands(1).size(), 1u);

  session_->reload();
  session_->open_window("after");
  EXPECT_EQ(session_->wait_for_split_commands(2).size(), 2u);
  EXPECT_FALSE(has_ended(brantwell.pid()));
}

// Each focus gives one debug line with the window's title in debug form and
// whether its container sits in tabs or a stack.
TEST_F(LifecycleTest, DebugLogNamesEachFocusedWindow) {
  ProgramProcess& brantwell = start_brantwell();
  const auto plain = session_->open_window("plain");
  ASSERT_EQ(session_->wait_for_split_commands(1).size(), 1u);
  const auto quoted = session_->open_window(R"(say "hi")");
  ASSERT_EQ(session_->wait_for_split_commands(2).size(), 2u);
  session_->run("layout tabbed");
  session_->run("[con_id=" + std::to_string(plain) + "] focus");
  ASSERT_EQ(session_->wait_for_split_commands(3).size(), 3u);
  // In tabs now, so no command follows; the command for the next focus shows
  // that brantwell is done with this one before i3 exits.
  session_->run("[con_id=" + std::to_string(quoted) + "] focus");
  session_->run("[con_id=" + std::to_string(plain) + "] focus");
  ASSERT_EQ(session_->wait_for_split_commands(4).size(), 4u);
  session_->send_final("exit");

  const ProgramExit exit = brantwell.wait(kEndBound);
  ASSERT_FALSE(exit.timed_out);
  EXPECT_EQ(exit.exit_code, 0);
  EXPECT_EQ(exit.standard_error,
            std::string("DEBUG [brantwell] name=Some(\"plain\"), tabbed_parent=false\n"
                        "DEBUG [brantwell] name=Some(\"say \\\"hi\\\"\"), tabbed_parent=false\n"
                        "DEBUG [brantwell] name=Some(\"plain\"), tabbed_parent=false\n"
                        "DEBUG [brantwell] name=Some(\"say \\\"hi\\\"\"), tabbed_parent=true\n"
                        "DEBUG [brantwell] name=Some(\"plain\"), tabbed_parent=false\n") +
                kEndLines);
}

// i3 answers every command and gives a client ten seconds to take an answer
// that no longer fits in its socket before it drops the client. Hundreds of
// focus changes leave far more answers than fit (twice as many as fit in
// i3's socket and the recorder's to brantwell), so brantwell must read them:
// once those ten seconds have passed, a focus still gets its command.
TEST_F(LifecycleTest, KeepsItsCommandConnectionThroughHundredsOfFocusChanges) {
  if (session_->name() != "i3") GTEST_SKIP() << "i3's rule for unread answers";
  start_brantwell();
  const auto left = session_->open_window("left");
  const auto right = session_->open_window("right");
  ASSERT_EQ(session_->wait_for_split_commands(2).size(), 2u);
  constexpr std::size_t kRounds = 600;
  for (std::size_t i = 0; i < kRounds; ++i) {
    session_->run("[con_id=" + std::to_string(left) + "] focus");
    session_->run("[con_id=" + std::to_string(right) + "] focus");
  }
  ASSERT_EQ(session_->wait_for_split_commands(2 + 2 * kRounds).size(), 2 + 2 * kRounds);

  std::this_thread::sleep_for(std::chrono::seconds(11));
  session_->run("[con_id=" + std::to_string(left) + "] focus");
  EXPECT_EQ(session_->wait_for_split_commands(3 + 2 * kRounds).size(), 3 + 2 * kRounds);
}

// i3 keeps at most five connections waiting to be accepted, and at its
// start-up, before it accepts any, the programs it starts all connect at once.
// brantwell then waits for room instead of failing: here i3 is stopped with
// its backlog full when brantwell starts, and resumed a while later. The
// socket brantwell is given is the recorder's, which keeps as few waiting as
// i3: it is stopped along with i3 and its backlog is the one filled.
TEST_F(LifecycleTest, WaitsForRoomWhenI3sBacklogIsFull) {
  auto* i3 = dynamic_cast<I3Session*>(session_.get());
  if (i3 == nullptr) GTEST_SKIP() << "i3's backlog";
  /// i3 and the recorder stopped, and the connections the recorder keeps
  /// waiting; on every way out of the test both are resumed and the
  /// connections closed.
  struct Stopped {
    std::vector<pid_t> pids;
    std::vector<int> waiting;
    ~Stopped() {
      for (const pid_t pid : pids) ::kill(pid, SIGCONT);
      for (const int fd : waiting) ::close(fd);
    }
  };
  Stopped stopped{{i3->i3_pid(), session_->recorder_pid()}, {}};
  for (const pid_t pid : stopped.pids) ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  const sockaddr_un address = unix_socket_address(session_->socket_path());
  bool full = false;
  while (!full && stopped.waiting.size() < 64) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      stopped.waiting.push_back(fd);
      continue;
    }
    full = errno == EAGAIN;
    ::close(fd);
  }
  ASSERT_TRUE(full) << "the backlog never filled";

  // Started without waiting for its connections, which i3 cannot accept yet.
  ProgramProcess& brantwell = brantwell_.emplace(program_path(), brantwell_environment());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_FALSE(has_ended(brantwell.pid())) << brantwell.wait().standard_error;
  for (const pid_t pid : stopped.pids) ASSERT_EQ(::kill(pid, SIGCONT), 0);

  wait_until_connected();
  session_->open_window("after");
  EXPECT_EQ(session_->wait_for_split_commands(1).size(), 1u);
  EXPECT_FALSE(has_ended(brantwell.pid()));
}

}  // namespace
}  // namespace brantwell::testing
