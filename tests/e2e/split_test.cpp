#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "brantwell_test_base.hpp"

namespace brantwell::testing {
namespace {

using Commands = std::vector<std::string>;

class SplitTest : public BrantwellTest {};

// On an empty 1920x1080 workspace the first window is wider than tall, so the
// second opens beside it; the second, 960x1080, is taller than wide, so the
// third opens below it, in a vertical split nested in the horizontal one.
// Each step waits for brantwell's command to reach i3 before the next window.
TEST_F(SplitTest, WindowsOpenBesideAWideWindowAndBelowATallOne) {
  start_brantwell();

  const auto first = session_->open_window("first");
  ASSERT_EQ(session_->wait_for_split_commands(1), (Commands{"split h"}));
  const auto second = session_->open_window("second");
  ASSERT_EQ(session_->wait_for_split_commands(2), (Commands{"split h", "split v"}));
  const auto third = session_->open_window("third");
  ASSERT_EQ(session_->wait_for_split_commands(3), (Commands{"split h", "split v", "split h"}));
  EXPECT_EQ(
      session_->received_split_commands(),
      (Commands{session_->aimed_split(first, "split h"), session_->aimed_split(second, "split v"),
                session_->aimed_split(third, "split h")}));

  const Tree tree = session_->tree();
  EXPECT_EQ(outline(tree.workspace("1")), "splith[first splitv[second splith[third]]]");
  EXPECT_EQ(rect_of(tree.node(second)), (Rect{960, 0, 960, 540}));
  EXPECT_EQ(rect_of(tree.node(third)), (Rect{960, 540, 960, 540}));
}

/// An i3 command that turns the focused window's container into tabs or a
/// stack, and the layout that i3 then reports.
struct TabbingLayout {
  const char* command;
  const char* layout;
};

void PrintTo(const TabbingLayout& tabbing, std::ostream* out) { *out << tabbing.command; }

class TabbedParentTest : public BrantwellTest,
                         public ::testing::WithParamInterface<TabbingLayout> {};

// Focusing windows that sit directly in tabs or a stack changes nothing. A
// window focused afterwards, tall beside a neighbour, serves as a barrier:
// brantwell sends its commands in order, so anything sent for the two tabs
// ("split h", for they are wide) would have reached i3 before its "split v".
TEST_P(TabbedParentTest, FocusingATabOrStackedWindowChangesNoLayout) {
  const auto left = session_->open_window("left");
  const auto right = session_->open_window("right");
  session_->run(GetParam().command);
  session_->run("workspace 2");
  const auto barrier = session_->open_window("barrier");
  session_->open_window("neighbour");
  const std::string tabs = std::string("splith[") + GetParam().layout + "[left right]]";
  ASSERT_EQ(outline(session_->tree().workspace("1")), tabs);

  start_brantwell();
  session_->run("[con_id=" + std::to_string(left) + "] focus");
  session_->run("[con_id=" + std::to_string(right) + "] focus");
  session_->run("[con_id=" + std::to_string(barrier) + "] focus");

  EXPECT_EQ(session_->wait_for_split_commands(1), (Commands{"split v"}));
  EXPECT_EQ(session_->received_split_commands(),
            (Commands{session_->aimed_split(barrier, "split v")}));
  const Tree tree = session_->tree();
  EXPECT_EQ(outline(tree.workspace("1")), tabs);
  EXPECT_EQ(outline(tree.workspace("2")), "splith[splitv[barrier] neighbour]");
}

INSTANTIATE_TEST_SUITE_P(Layouts, TabbedParentTest,
                         ::testing::Values(TabbingLayout{"layout tabbed", "tabbed"},
                                           TabbingLayout{"layout stacking", "stacked"}),
                         [](const auto& info) { return std::string(info.param.layout); });

/// Polls the window manager's tree, within 10 s, until workspace `name` has the outline
/// `expected`; gives the last outline seen.
std::string wait_for_outline(WindowManagerSession& session, const std::string& name,
                             const std::string& expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string seen = outline(session.tree().workspace(name));
  while (seen != expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    seen = outline(session.tree().workspace(name));
  }
  return seen;
}

// The focus moves twice at once, from a window beside a tabbed container onto
// one of its tabs: i3 reads the split decided for the first window only after
// the second has the focus. Aimed at its container, the split still lands on
// the first window, and the tabs stay as they are. Each trial has workspaces
// of its own, set up before brantwell starts: the one of the trial, and one
// where a tall window beside a neighbour serves as a barrier. Once the
// barrier's split shows, every command sent before it has been run.
TEST_F(SplitTest, TwoFocusChangesAtOnceSplitTheWindowTheFirstWasFor) {
  constexpr int kTrials = 5;
  std::vector<std::uint64_t> beside, barriers;
  for (int trial = 1; trial <= kTrials; ++trial) {
    const std::string n = std::to_string(trial);
    session_->run("workspace " + n);
    beside.push_back(session_->open_window("X" + n));
    const auto tab = session_->open_window("T1-" + n);
    session_->run("[con_id=" + std::to_string(tab) + "] split h, layout tabbed");
    session_->open_window("T2-" + n);
    ASSERT_EQ(outline(session_->tree().workspace(n)),
              "splith[X" + n + " tabbed[T1-" + n + " T2-" + n + "]]");
    session_->run("workspace b" + n);
    barriers.push_back(session_->open_window("B" + n));
    session_->open_window("N" + n);
  }

  start_brantwell();
  int landed = 0;
  Commands expected;
  for (int trial = 1; trial <= kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const std::string n = std::to_string(trial);
    session_->run_at_once({"[title=\"^X" + n + "$\"] focus", "[title=\"^T1-" + n + "$\"] focus"});
    session_->run("[con_id=" + std::to_string(barriers[trial - 1]) + "] focus");
    ASSERT_EQ(wait_for_outline(*session_, "b" + n, "splith[splitv[B" + n + "] N" + n + "]"),
              "splith[splitv[B" + n + "] N" + n + "]");
    const std::string split_beside = "splith[splitv[X" + n + "] tabbed[T1-" + n + " T2-" + n + "]]";
    const std::string layout = outline(session_->tree().workspace(n));
    EXPECT_EQ(layout, split_beside);
    landed += layout == split_beside;
    expected.push_back(session_->aimed_split(beside[trial - 1], "split v"));
    expected.push_back(session_->aimed_split(barriers[trial - 1], "split v"));
  }
  EXPECT_EQ(session_->received_split_commands(), expected);
  EXPECT_EQ(landed, kTrials) << "trials in which the split landed on the window it was decided for";
}

/// A floating window's size: wide, tall or square, none of which may matter.
struct FloatingShape {
  const char* geometry;
  std::uint64_t width, height;
};

void PrintTo(const FloatingShape& shape, std::ostream* out) { *out << shape.geometry; }

class FloatingWindowTest : public BrantwellTest,
                           public ::testing::WithParamInterface<FloatingShape> {};

/// Floats the window `id` at `width` by `height` and waits, within 10 s,
/// until the tree shows that size; gives the size shown last. A Wayland
/// client may draw itself at its tiled size once more after sway has floated
/// and resized it, and sway then takes that size, so the resize is repeated
/// until it holds.
Rect float_at_size(WindowManagerSession& session, std::uint64_t id, std::uint64_t width,
                   std::uint64_t height) {
  const std::string target = "[con_id=" + std::to_string(id) + "] ";
  const std::string resize =
      "resize set " + std::to_string(width) + " px " + std::to_string(height) + " px";
  session.run(target + "floating enable, " + resize);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  Rect shape = rect_of(session.tree().node(id));
  while ((shape.width != width || shape.height != height) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    session.run(target + resize);
    shape = rect_of(session.tree().node(id));
  }
  return shape;
}

// A floating window is not among the tiled containers of the tree, so its
// focus gets no command: i3 would ignore the split, and sway would wrap the
// window in a floating split container and tile the next window inside that.
// A tiled window focused afterwards serves as a barrier. The tiled layout
// stays as it was, and the next window opens among the tiled ones.
TEST_P(FloatingWindowTest, IsLeftOutOfTheTiledLayout) {
  const auto tiled = session_->open_window("tiled-left");
  session_->open_window("tiled-right");
  const auto floating = session_->open_window("floating", GetParam().geometry);
  const Rect shape = float_at_size(*session_, floating, GetParam().width, GetParam().height);
  session_->run("[con_id=" + std::to_string(tiled) + "] focus");
  ASSERT_EQ(shape.width, GetParam().width);
  ASSERT_EQ(shape.height, GetParam().height);

  start_brantwell();
  session_->run("[con_id=" + std::to_string(floating) + "] focus");
  session_->run("[con_id=" + std::to_string(tiled) + "] focus");

  Commands expected{session_->aimed_split(tiled, "split v")};
  ASSERT_EQ(session_->wait_for_split_commands(expected.size()).size(), expected.size());
  EXPECT_EQ(session_->received_split_commands(), expected);
  // The recorder has passed the split on; i3 may not have run it yet.
  const std::string tiled_split = "splith[splitv[tiled-left] tiled-right]";
  EXPECT_EQ(wait_for_outline(*session_, "1", tiled_split), tiled_split);

  session_->run("[con_id=" + std::to_string(floating) + "] focus");
  const auto next = session_->open_window("next");
  expected.push_back(session_->aimed_split(next, "split h"));
  ASSERT_EQ(session_->wait_for_split_commands(expected.size()).size(), expected.size());
  EXPECT_EQ(session_->received_split_commands(), expected);
  // The outline leaves floating containers out: the next window is tiled
  // beside tiled-left, and its split has wrapped it.
  const std::string next_split = "splith[splitv[tiled-left splith[next]] tiled-right]";
  EXPECT_EQ(wait_for_outline(*session_, "1", next_split), next_split);
}

INSTANTIATE_TEST_SUITE_P(Shapes, FloatingWindowTest,
                         ::testing::Values(FloatingShape{"400x200", 400, 200},
                                           FloatingShape{"200x400", 200, 400},
                                           FloatingShape{"300x300", 300, 300}),
                         [](const auto& info) { return std::string(info.param.geometry); });

}  // namespace
}  // namespace brantwell::testing
