// Whole-program test of a GET_TREE reply too large for the memory the program
// may still take: whichever allocation is refused (the reply's buffer, the
// decoder's index, the tree), the program reports the failure and exits with
// status 1, never dies by a signal.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fake_window_manager.hpp"
#include "i3_json.hpp"
#include "program_process.hpp"

namespace brantwell::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMiB = 1 << 20;

/// A workspace of 40,000 windows, a reply of about 32 MB.
std::string huge_tree_reply() {
  std::vector<Con> windows;
  for (std::uint64_t id = 100; id < 40'100; ++id) windows.push_back(window(id, "xlogo", 1000, 400));
  const Con workspace = container(2, "splith", std::move(windows), "workspace");
  return frame(kGetTree, to_json(container(1, "splith", {workspace}, "root")));
}

/// Waits until the program has opened its three connections.
bool wait_for_connections(const FakeWindowManager& wm) {
  const auto deadline = std::chrono::steady_clock::now() + kWaitBound;
  while (wm.connection_count() < 3) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(MemoryPressureTest, AReplyThatCannotBeHeldIsAFailureReportNeverASignal) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers map address space of their own and abort when it runs out";
#endif
  const std::string reply = huge_tree_reply();
  const Con focused = window(40'099, "xlogo", 1000, 400);
  std::size_t refused = 0;
  // From too little room for the reply itself up to enough for all of it.
  for (std::size_t extra = 16 * kMiB; extra <= 256 * kMiB; extra += 8 * kMiB) {
    SCOPED_TRACE("room for " + std::to_string(extra / kMiB) + " MiB more");
    FakeWindowManager wm;
    wm.answer(kSubscribe, frame(kSubscribe, R"({"success":true})"));
    wm.answer(kGetTree, reply);
    ProgramProcess program(program_path(), {"I3SOCK=" + wm.socket_path()});
    const auto events = wm.wait_for_connection(kSubscribe);
    ASSERT_TRUE(events && wait_for_connections(wm));
    program.limit_address_space_growth(extra);
    wm.write(*events, frame(kWindowEvent, window_event_json("focus", focused)));
    wm.close(*events);

    const ProgramExit exit = program.wait();
    ASSERT_FALSE(exit.timed_out);
    ASSERT_FALSE(exit.signal) << "killed by signal " << *exit.signal << ": " << exit.standard_error;
    if (exit.exit_code == 1) {
      EXPECT_EQ(exit.standard_error, "Error: Cannot allocate memory (os error 12)\n");
      ++refused;
    } else {
      EXPECT_EQ(exit.exit_code, 0);
      EXPECT_EQ(exit.standard_error, "");
    }
  }
  EXPECT_GT(refused, 0u) << "no limit was tight enough";
}

}  // namespace
}  // namespace brantwell::testing
