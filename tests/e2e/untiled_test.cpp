// Windows that stop being tiled while brantwell handles their focus: they
// float, go to the scratchpad or go away before the window manager reads the
// split. The split must then reach nothing: i3 crashes when it splits a
// floating container, and sway wraps a floating window in a floating split
// container that the next window then opens inside.

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "brantwell_test_base.hpp"

namespace brantwell::testing {
namespace {

using simdjson::dom::element;

/// Whether the tree holds the container `id`, tiled or floating.
bool holds(const Tree& tree, std::uint64_t id) {
  try {
    tree.node(id);
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

/// Whether the container `id` is tiled on workspace `name`: no floating
/// container between it and that workspace.
bool tiled_on(const Tree& tree, std::uint64_t id, std::string_view name) {
  for (element parent = tree.parent(id);; parent = tree.parent(id_of(parent))) {
    const std::string_view type = parent["type"].get_string().value();
    if (type == "floating_con") return false;
    if (type == "workspace") return parent["name"].get_string().value() == name;
  }
}

class UntiledTest : public BrantwellTest {
 protected:
  /// Waits, within 10 s, until the window manager no longer holds `id`.
  void wait_until_gone(std::uint64_t id) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (holds(session_->tree(), id)) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "container " << id << " stays";
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  /// Whether brantwell sent, within 10 s, a split aimed at the window `id`.
  bool split_arrives_for(std::uint64_t id) {
    const std::string wide = session_->aimed_split(id, "split h");
    const std::string tall = session_->aimed_split(id, "split v");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
      for (const std::string& command : session_->received_split_commands()) {
        if (command == wide || command == tall) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }

  /// Checks that the window manager and brantwell still run, and that a
  /// window opened now, titled `title`, gets its split and tiles on
  /// workspace 1; closes it again.
  void expect_next_window_tiles(const std::string& title) {
    ASSERT_TRUE(session_->answers()) << session_->name() << " no longer answers";
    ASSERT_FALSE(has_ended(brantwell_->pid())) << "brantwell has ended";
    const auto next = session_->open_window(title);
    EXPECT_TRUE(split_arrives_for(next)) << "no split for " << title;
    ASSERT_TRUE(session_->answers()) << session_->name() << " no longer answers";
    EXPECT_TRUE(tiled_on(session_->tree(), next, "1")) << title << " does not tile";
    session_->run("[con_id=" + std::to_string(next) + "] kill");
    wait_until_gone(next);
  }

  /// Closes the window `id` and waits until it has gone.
  void close(std::uint64_t id) {
    session_->run("[con_id=" + std::to_string(id) + "] kill");
    wait_until_gone(id);
  }
};

// The focus on a window is handled after the window has been closed and a new
// window, opened meanwhile, has floated: on i3 its floating container takes
// the freed address, which was the closed window's container id. brantwell is
// stopped while this happens, so that it handles the focus late, as it would
// under load. With two tiled windows beside, i3 4.22 to 4.25.1 crash when
// told to split that floating container.
TEST_F(UntiledTest, AStaleIdThatNowNamesAFloatingContainerGetsNoSplit) {
  constexpr int kTrials = 5;
  const auto left = session_->open_window("left");
  session_->open_window("right");
  start_brantwell();
  int reused = 0;
  for (int trial = 1; trial <= kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const std::string n = std::to_string(trial);
    const auto closing = session_->open_window("closing" + n);
    ASSERT_TRUE(split_arrives_for(closing));
    session_->run("[con_id=" + std::to_string(left) + "] focus");
    ASSERT_EQ(::kill(brantwell_->pid(), SIGSTOP), 0);
    session_->run("[con_id=" + std::to_string(closing) + "] focus");
    const auto floating = session_->open_window("floating" + n);
    session_->run("[con_id=" + std::to_string(closing) + "] kill");
    wait_until_gone(closing);
    session_->run("[con_id=" + std::to_string(floating) + "] floating enable");
    reused += id_of(session_->tree().parent(floating)) == closing;
    ASSERT_EQ(::kill(brantwell_->pid(), SIGCONT), 0);
    expect_next_window_tiles("next" + n);
    close(floating);
  }
  // i3 reuses the address every time here; sway never reuses an id.
  RecordProperty("trials_with_the_id_reused", reused);
  std::cout << "trials in which the floating container took the closed window's id: " << reused
            << " of " << kTrials << "\n";
}

// A window floats at once after it opens, and moves, while brantwell handles
// its focus; most times the tree brantwell fetches still shows it tiled. The
// split must then not reach the window once it floats: the next window opens
// tiled on the workspace, not inside the floating window's container.
TEST_F(UntiledTest, AWindowFloatedAtOnceAfterItOpensIsNotSplit) {
  constexpr int kTrials = 30;
  session_->open_window("tiled");
  start_brantwell();
  for (int trial = 1; trial <= kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const std::string n = std::to_string(trial);
    const auto floating = session_->open_window("floating" + n);
    session_->run("[con_id=" + std::to_string(floating) +
                  "] floating enable, move position -100 -50");
    expect_next_window_tiles("next" + n);
    close(floating);
    session_->discard_events();
  }
}

// A focused window goes to the scratchpad and is closed in the same moment
// as its focus event is handled.
TEST_F(UntiledTest, AWindowKilledAndMovedToTheScratchpadWhileItsFocusIsHandled) {
  constexpr int kTrials = 10;
  session_->open_window("left");
  session_->open_window("right");
  start_brantwell();
  for (int trial = 1; trial <= kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const std::string n = std::to_string(trial);
    const std::string target =
        "[con_id=" + std::to_string(session_->open_window("gone" + n)) + "] ";
    session_->run_at_once({target + "focus", target + "move scratchpad", target + "kill"});
    expect_next_window_tiles("next" + n);
    session_->discard_events();
  }
}

// A window floats and back again, each time followed by the focus on another
// window, all at once.
TEST_F(UntiledTest, AFloatingToggleFollowedByAFocus) {
  constexpr int kTrials = 10;
  const auto left = session_->open_window("left");
  const auto toggled = session_->open_window("toggled");
  start_brantwell();
  for (int trial = 1; trial <= kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    session_->run_at_once({"[con_id=" + std::to_string(toggled) + "] focus, floating toggle",
                           "[con_id=" + std::to_string(left) + "] focus"});
    expect_next_window_tiles("next" + std::to_string(trial));
    session_->discard_events();
  }
}

}  // namespace
}  // namespace brantwell::testing
