// A desktop that changes under brantwell: a neighbour closes or moves away, a
// fullscreen window gets the focus. Splits follow a window's shape as it is now.

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "brantwell_test_base.hpp"

namespace brantwell::testing {
namespace {

using Commands = std::vector<std::string>;

/// The criteria that aim a command at the container `id`.
std::string con(std::uint64_t id) { return "[con_id=" + std::to_string(id) + "] "; }

/// The window that leaves and the one that gets the focus after it, as a
/// layout's set-up leaves them.
struct Neighbours {
  std::uint64_t leaving, survivor;
};

/// Windows side by side or in a column, the survivor's shape before and after
/// its neighbour leaves, the split that the shape after gives it and where the
/// next window then opens.
struct Layout {
  const char* name;
  /// Opens the windows on workspace 1 with the leaving one focused.
  Neighbours (*set_up)(WindowManagerSession&);
  /// Workspace 1 as the set-up leaves it.
  const char* outline;
  /// The survivor's rectangle before its neighbour leaves and after.
  Rect before, after;
  /// The split that the survivor's shape after gives it.
  const char* split;
  /// Where the next window opens after that split, and the split it gets.
  Rect next;
  const char* next_split;
};

/// How a neighbour leaves the workspace.
struct Departure {
  const char* name;
  /// The command, aimed at the leaving window.
  const char* command;
};

void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.name; }
void PrintTo(const Departure& departure, std::ostream* out) { *out << departure.name; }

const Layout kLayouts[] = {
    // The survivor was tall beside its neighbour and is wide alone: the next
    // window opens beside it.
    {"TwoSideBySide",
     [](WindowManagerSession& session) {
       const auto left = session.open_window("left");
       const auto right = session.open_window("right");
       return Neighbours{right, left};
     },
     "splith[left right]", Rect{0, 0, 960, 1080}, Rect{0, 0, 1920, 1080}, "split h",
     Rect{960, 0, 960, 1080}, "split v"},
    // The survivor was wide below its neighbour and is tall alone in the
    // right half: the next window opens below it.
    {"MiddleOfThree",
     [](WindowManagerSession& session) {
       session.open_window("first");
       const auto second = session.open_window("second");
       session.run(con(second) + "split v");
       const auto third = session.open_window("third");
       session.run(con(second) + "focus");
       return Neighbours{second, third};
     },
     "splith[first splitv[second third]]", Rect{960, 540, 960, 540}, Rect{960, 0, 960, 1080},
     "split v", Rect{960, 540, 960, 540}, "split h"},
};

const Departure kDepartures[] = {
    {"Closes", "kill"},
    {"MovesToAnotherWorkspace", "move container to workspace 2"},
};

class NeighbourLeavesTest : public BrantwellTest,
                            public ::testing::WithParamInterface<std::tuple<Layout, Departure>> {};

// The focus moves to the survivor because its neighbour has gone: sway's focus
// event then still carries the survivor's shape from before, the tree already
// has the shape it has now, and the split follows that one. The next window's
// split shows that nothing else was sent in between.
TEST_P(NeighbourLeavesTest, TheSurvivorIsSplitByTheShapeItHasNow) {
  const auto& [layout, departure] = GetParam();
  const auto [leaving, survivor] = layout.set_up(*session_);
  ASSERT_EQ(outline(session_->tree().workspace("1")), layout.outline);
  ASSERT_EQ(rect_of(session_->tree().node(survivor)), layout.before);

  start_brantwell();
  session_->run(con(leaving) + departure.command);

  ASSERT_EQ(session_->wait_for_split_commands(1), (Commands{layout.split}));
  EXPECT_EQ(rect_of(session_->tree().node(survivor)), layout.after);
  const auto next = session_->open_window("next");
  ASSERT_EQ(session_->wait_for_split_commands(2), (Commands{layout.split, layout.next_split}));
  EXPECT_EQ(session_->received_split_commands(),
            (Commands{session_->aimed_split(survivor, layout.split),
                      session_->aimed_split(next, layout.next_split)}));
  EXPECT_EQ(rect_of(session_->tree().node(next)), layout.next);
}

INSTANTIATE_TEST_SUITE_P(Neighbours, NeighbourLeavesTest,
                         ::testing::Combine(::testing::ValuesIn(kLayouts),
                                            ::testing::ValuesIn(kDepartures)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  std::get<1>(info.param).name;
                         });

using FullscreenTest = BrantwellTest;

// A fullscreen window beside a neighbour gets the focus back when its
// workspace is shown again. Its rectangle is the output's and says nothing of
// the shape it returns to, so it gets no split. A window on a third workspace,
// tall beside a neighbour, focused afterwards, serves as a barrier: brantwell
// sends its commands in order, so anything sent for the fullscreen window
// would have reached the window manager before its "split v".
TEST_F(FullscreenTest, AFullscreenWindowThatGetsTheFocusBackGetsNoSplit) {
  session_->run("workspace 3");
  const auto barrier = session_->open_window("barrier");
  session_->open_window("neighbour");
  session_->run("workspace 1");
  const auto full = session_->open_window("full");
  session_->open_window("beside");
  session_->run(con(full) + "focus");

  start_brantwell();
  session_->run(con(full) + "fullscreen enable");
  session_->run("workspace 2");
  session_->run("workspace 1");
  session_->run(con(barrier) + "focus");

  EXPECT_EQ(session_->wait_for_split_commands(1), (Commands{"split v"}));
  EXPECT_EQ(session_->received_split_commands(),
            (Commands{session_->aimed_split(barrier, "split v")}));
  const Tree tree = session_->tree();
  EXPECT_EQ(outline(tree.workspace("1")), "splith[full beside]");
  EXPECT_EQ(tree.node(full)["fullscreen_mode"].get_uint64().value(), 1u);
  EXPECT_EQ(outline(tree.workspace("3")), "splith[splitv[barrier] neighbour]");
}

// A tiled window goes global fullscreen right after the focus was on its
// neighbour, is focused, stays fullscreen until brantwell has handled its focus
// and goes back, 30 times in a row. sway 1.10 and 1.12 crash on a split that
// arrives while they apply a global fullscreen. sway sends the window's focus
// event while it handles the toggle, and the tree fetched for it shows the
// window fullscreen: it gets no split. Each round starts once the neighbour's
// split has been run; the toggle gives the round's one focus event of the
// window, and neither the focus command after it nor the toggle back gives
// another. Afterwards the window manager and brantwell still run, and a new
// window tiles and is split by its shape.
TEST_F(FullscreenTest, GlobalFullscreenRightAfterAFocusChange) {
  constexpr std::size_t kRounds = 30;
  const auto toggled = session_->open_window("toggled");
  const auto neighbour = session_->open_window("neighbour");
  session_->run(con(toggled) + "focus");
  ProgramProcess& brantwell = start_brantwell();

  // A window manager that crashes closes the test's connection to it: the next
  // command throws.
  const auto state = [this] {
    return std::string(session_->name()) +
           (session_->answers() ? " still answers" : " no longer answers");
  };
  Commands while_fullscreen;
  for (std::size_t round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_NO_THROW(session_->run(con(neighbour) + "focus")) << state();
    ASSERT_GE(session_->wait_for_split_commands(round).size(), round) << state();
    const std::size_t before = session_->received_commands().size();
    ASSERT_NO_THROW({
      session_->run(con(toggled) + "fullscreen toggle global");
      session_->run(con(toggled) + "focus");
    }) << state();
    ASSERT_TRUE(session_->wait_for_focus_events(2 * round)) << state();
    const Commands commands = session_->received_commands();
    while_fullscreen.insert(while_fullscreen.end(), commands.begin() + before, commands.end());
    ASSERT_NO_THROW(session_->run(con(toggled) + "fullscreen toggle global")) << state();
  }
  ASSERT_TRUE(session_->answers()) << session_->name() << " no longer answers";
  ASSERT_FALSE(has_ended(brantwell.pid())) << brantwell.wait().standard_error;
  EXPECT_EQ(while_fullscreen, Commands{}) << "commands sent while the window was fullscreen";
  const std::string neighbour_split = session_->aimed_split(neighbour, "split v");
  EXPECT_EQ(session_->received_commands(), Commands(kRounds, neighbour_split));

  const auto next = session_->open_window("next");
  ASSERT_EQ(session_->wait_for_split_commands(kRounds + 1).size(), kRounds + 1);
  const Tree tree = session_->tree();
  const Rect shape = rect_of(tree.node(next));
  const bool is_wide = shape.width > shape.height;
  EXPECT_EQ(session_->received_commands().back(),
            session_->aimed_split(next, is_wide ? "split h" : "split v"));
  EXPECT_EQ(tree.parent(next)["nodes"].get_array().size(), 1u) << "the next window was not split";
  EXPECT_EQ(layout_of(tree.parent(next)), is_wide ? "splith" : "splitv");
}

}  // namespace
}  // namespace brantwell::testing
