// split_decision_test.cpp: the split rule.
#include "layout/split_decision.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace brantwell {
namespace {

using P = Parent;

TEST(SplitForTest, SplitsAlongTheLongerSide) {
  const struct {
    std::int64_t width;
    std::int64_t height;
    SplitDirection expected;
  } cases[] = {{1920, 1080, SplitDirection::Horizontal},
               {800, 1200, SplitDirection::Vertical},
               {500, 500, SplitDirection::Vertical},
               {0, 0, SplitDirection::Vertical}};
  for (const auto& c : cases) {
    EXPECT_EQ(split_for(c.width, c.height), c.expected) << c.width << "x" << c.height;
  }
  EXPECT_EQ(split_text(SplitDirection::Horizontal), "split h");
  EXPECT_EQ(split_text(SplitDirection::Vertical), "split v");
}

// The shape and the fullscreen state are the tree's, as the placement holds
// them; the event's own copy of the size plays no part. Only a container
// directly in a split that is not fullscreen gets a split, aimed by its shell
// or its X window.
TEST(DecideSplitTest, OnlyASplitChildThatIsNotFullscreenGetsItsSplit) {
  Container i3_window;
  i3_window.id = 42;
  i3_window.window = 9;
  i3_window.window_rect.width = 640;  // the event's stale shape: tall
  i3_window.window_rect.height = 800;
  Container sway_window = i3_window;
  sway_window.has_shell = true;
  Container windowless = i3_window;
  windowless.window.reset();
  const Command wide{Aim::WindowId, 9, SplitDirection::Horizontal};
  const struct {
    const Container* container;
    Placement placement;
    std::optional<Command> command;
  } cases[] = {
      {&i3_window, {P::Split, 1280, 800, false}, wide},  // the neighbour has closed
      {&i3_window,
       {P::Split, 640, 800, false},
       Command{Aim::WindowId, 9, SplitDirection::Vertical}},
      {&i3_window,
       {P::Split, 800, 800, false},
       Command{Aim::WindowId, 9, SplitDirection::Vertical}},
      {&i3_window, {P::Split, 1280, 800, true}, std::nullopt},  // fullscreen, in any mode
      {&i3_window, {P::TabbedOrStacked, 1280, 800, false}, std::nullopt},
      {&i3_window, {P::UnknownLayout, 1280, 800, false}, std::nullopt},
      {&i3_window, {}, std::nullopt},  // not tiled
      {&sway_window,
       {P::Split, 1280, 800, false},
       Command{Aim::ContainerId, 42, SplitDirection::Horizontal}},
      {&windowless, {P::Split, 1280, 800, false}, std::nullopt},
  };
  for (const auto& c : cases) {
    const SplitDecision decision = decide_split(*c.container, c.placement);
    EXPECT_EQ(decision.command, c.command)
        << static_cast<int>(c.placement.parent) << " " << c.placement.width << "x"
        << c.placement.height << " " << c.placement.fullscreen;
    EXPECT_EQ(decision.parent, c.placement.parent);
  }
}

}  // namespace
}  // namespace brantwell
