#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sched.h>

#include "fake_window_manager.hpp"
#include "i3_json.hpp"
#include "program_process.hpp"

namespace brantwell::testing {
namespace {

using namespace std::chrono_literals;

/// A fake `i3` first on PATH whose first run stands for a socket discovery
/// that hangs: it waits (at most 20 s) until the test lets it go; every run
/// then prints the fake window manager's socket path.
class HangingDiscovery {
 public:
  explicit HangingDiscovery(const std::string& socket_path) {
    char pattern[] = "/tmp/brantwell-discovery-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    directory_ = pattern;
    const std::string script = directory_ + "/i3";
    std::ofstream(script) << "#!/bin/sh\n"
                          << "if mkdir '" << directory_ << "/first' 2>/dev/null; then\n"
                          << "  i=0\n"
                          << "  while [ ! -e '" << directory_ << "/go' ] && [ $i -lt 2000 ]; do\n"
                          << "    sleep 0.01; i=$((i + 1))\n"
                          << "  done\n"
                          << "fi\n"
                          << "printf '%s\\n' '" << socket_path << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  }
  HangingDiscovery(const HangingDiscovery&) = delete;
  HangingDiscovery& operator=(const HangingDiscovery&) = delete;
  ~HangingDiscovery() {
    release();
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }

  /// The PATH that finds the fake `i3` first, and the shell's tools after it.
  std::string path() const { return directory_ + ":/usr/bin:/bin"; }
  /// Whether the first run has begun to hang.
  bool hanging() const { return std::filesystem::exists(directory_ + "/first"); }
  /// Lets the hanging run go on.
  void release() { std::ofstream(directory_ + "/go").close(); }

 private:
  std::string directory_;
};

/// Waits at most `bound` until `condition` holds.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds bound = kWaitBound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// With I3SOCK unset every connection asks `i3 --get-socketpath`. Whichever
// loop's discovery hangs, the other loop goes on meanwhile: the receiver
// opens its connection, or the sender opens both of its own and handles a
// focus event up to its tree request. Once the discovery returns, the
// program works as ever.
TEST(HangingDiscovery, TheOtherLoopGoesOnMeanwhile) {
  cpu_set_t cpus;
  if (::sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) == 1) {
    GTEST_SKIP() << "with one CPU the program's one worker takes the discovery itself";
  }
  FakeWindowManager wm;
  wm.answer(kSubscribe, frame(kSubscribe, R"({"success":true})"));
  const Con focused = window(11, "wide", 1000, 400);
  wm.answer(kGetTree, frame(kGetTree, to_json(tree_with(focused, "splith"))));
  HangingDiscovery discovery(wm.socket_path());
  ProgramProcess program(program_path(), {"PATH=" + discovery.path()});

  ASSERT_TRUE(eventually([&] { return discovery.hanging(); })) << "no discovery ran";
  ASSERT_TRUE(eventually([&] { return wm.connection_count() >= 1; }))
      << "nothing was connected while one discovery hung";
  std::size_t focus_events = 0;
  if (auto events = wm.wait_for_connection(kSubscribe, 1s)) {
    // The receiver's discovery hangs; the sender handles events meanwhile.
    ASSERT_TRUE(eventually([&] { return wm.connection_count() == 2; }));
    wm.write(*events, frame(kWindowEvent, window_event_json("focus", focused)));
    ++focus_events;
    EXPECT_TRUE(wm.wait_for_connection(kGetTree)) << "the sender did not ask for the tree";
    EXPECT_EQ(wm.connection_count(), 2u);
  } else {
    // The sender's discovery hangs; the receiver has connected meanwhile.
    EXPECT_EQ(wm.connection_count(), 1u);
  }

  discovery.release();
  ASSERT_TRUE(eventually([&] { return wm.connection_count() == 3; }));
  const auto events = wm.wait_for_connection(kSubscribe);
  ASSERT_TRUE(events);
  wm.write(*events, frame(kWindowEvent, window_event_json("focus", focused)));
  ++focus_events;
  const auto commands = wm.wait_for_connection(kRunCommand);
  ASSERT_TRUE(commands);
  ASSERT_TRUE(wm.wait_for_messages(*commands, focus_events));
  for (const auto& command : wm.received_messages(*commands))
    EXPECT_EQ(command.payload, "[id=1011 tiling] split h");

  wm.close_all();
  const ProgramExit exit = program.wait();
  EXPECT_FALSE(exit.timed_out);
  EXPECT_EQ(exit.exit_code, 0);
  EXPECT_EQ(exit.standard_error, "");
}

}  // namespace
}  // namespace brantwell::testing
