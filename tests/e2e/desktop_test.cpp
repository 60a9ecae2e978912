#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "brantwell_test_base.hpp"
#include "i3_session.hpp"

namespace brantwell::testing {
namespace {

/// A situation of a working desktop: what i3's configuration adds for it,
/// and the steps that bring it about while brantwell runs.
struct Situation {
  const char* name;
  const char* config;
  std::function<void(I3Session&)> set_up;
};

void PrintTo(const Situation& situation, std::ostream* out) { *out << situation.name; }

std::string con(std::uint64_t id) { return "[con_id=" + std::to_string(id) + "] "; }

/// Waits at most 10 s until the window `id` sits alone in a split container
/// of its own, as brantwell leaves a window it has split.
void wait_until_split(I3Session& i3, std::uint64_t id) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (i3.tree().parent(id)["nodes"].get_array().size() != 1 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

const Situation kSituations[] = {
    // Title bars: their decoration rectangles are what goes negative.
    {"FullscreenEndedByAFocusChange", "default_border normal\n",
     [](I3Session& i3) {
       const auto left = i3.open_window("left");
       const auto right = i3.open_window("right");
       wait_until_split(i3, right);
       i3.run(con(right) + "fullscreen enable");
       i3.run(con(left) + "focus");
     }},
    {"FloatingWindowPastTheLeftAndTopEdges", "",
     [](I3Session& i3) {
       const auto tiled = i3.open_window("tiled");
       const auto floating = i3.open_window("floating", "320x240");
       i3.run(con(floating) + "floating enable, move position -100 -50");
       i3.run(con(tiled) + "focus");
       i3.run(con(floating) + "focus");
     }},
    {"WindowMovedToAHiddenWorkspace", "default_border normal\n",
     [](I3Session& i3) {
       i3.open_window("left");
       i3.open_window("right");
       i3.run("split h");
       i3.run("workspace 2");
       const auto moved = i3.open_window("moved");
       i3.open_window("stays");
       i3.run(con(moved) + "focus");
       i3.run(con(moved) + "move container to workspace 1");
     }},
    {"WindowWithALatin1Class", "",
     [](I3Session& i3) {
       i3.open_window("plain");
       const auto latin1 = i3.open_window("latin1", "300x200", {"-name", "caf\xe9"});
       i3.run("focus left");
       i3.run(con(latin1) + "focus");
     }},
    {"ScratchpadShownAndHidden", "",
     [](I3Session& i3) {
       i3.open_window("tiled");
       const auto scratch = i3.open_window("scratch");
       i3.run(con(scratch) + "move scratchpad");
       i3.run(con(scratch) + "scratchpad show");
       i3.run(con(scratch) + "scratchpad show");
     }},
    {"TwoOutputs", "fake-outputs 960x1080+0+0,960x1080+960+0\n",
     [](I3Session& i3) {
       i3.open_window("first");
       i3.run("focus output right");
       i3.open_window("second");
       i3.run("move container to output left");
       i3.run("focus output right");
     }},
    {"BarInDockMode", "bar {\n  mode dock\n  position top\n}\n",
     [](I3Session& i3) {
       i3.open_window("below-bar");
       i3.open_window("beside");
       i3.run("focus left");
     }},
    {"Gaps", "gaps inner 10\ngaps outer 5\n",
     [](I3Session& i3) {
       i3.open_window("gapped");
       i3.open_window("gapped-too");
       i3.run("focus left");
     }},
    {"Marks", "",
     [](I3Session& i3) {
       const auto marked = i3.open_window("marked");
       i3.run(con(marked) + "mark --add one, mark --add \xc3\xa9t\xc3\xa9");
       i3.open_window("other");
       i3.run("[con_mark=\"one\"] focus");
     }},
    {"StickyFloatingWindow", "",
     [](I3Session& i3) {
       const auto sticky = i3.open_window("sticky");
       i3.run(con(sticky) + "floating enable, sticky enable");
       i3.run("workspace 2");
       i3.open_window("on-two");
       i3.run(con(sticky) + "focus");
     }},
    {"UrgentWindowOnAHiddenWorkspace", "",
     [](I3Session& i3) {
       const auto urgent = i3.open_window("urgent");
       i3.run("workspace 2");
       i3.open_window("on-two");
       i3.set_urgent(urgent);
       i3.run("[urgent=latest] focus");
     }},
    {"PlaceholderFromAppendLayout", "",
     [](I3Session& i3) {
       const std::string layout = i3.directory() + "/layout.json";
       std::ofstream(layout)
           << R"({"layout":"splitv","nodes":[{"swallows":[{"class":"^NoSuch$"}]},)"
              R"({"swallows":[{"class":"^NoSuchEither$"}]}]})";
       i3.open_window("beside-placeholder");
       i3.run("append_layout " + layout);
       i3.run("focus left");
     }},
    {"VeryLongTitle", "",
     [](I3Session& i3) {
       i3.open_window(std::string(400, 'w'));
       i3.open_window("short");
       i3.run("focus left");
     }},
    {"NonAsciiTitle", "",
     [](I3Session& i3) {
       i3.open_window(
           "Gr\xc3\xbc\xc3\x9f"
           "e \xe2\x80\x94 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\x89 \"q\" \\");
       i3.open_window("ascii");
       i3.run("focus left");
     }},
};

/// The situation's own i3 where the suite runs against i3; the situations
/// are i3's.
std::unique_ptr<WindowManagerSession> session_for(const Situation& situation) {
  if (chosen_window_manager() == "i3") return std::make_unique<I3Session>(situation.config);
  return start_window_manager_session();
}

class DesktopTest : public BrantwellTest, public ::testing::WithParamInterface<Situation> {
 protected:
  DesktopTest() : BrantwellTest([] { return session_for(GetParam()); }) {}
};

// After each situation brantwell is still running and still splits a new
// tiled window by its shape: on a fresh workspace a second window, beside
// the first, is wrapped in a split container of its own whose direction
// follows the window's width and height. The check reads i3's layout, not
// the commands that led to it.
TEST_P(DesktopTest, BrantwellKeepsRunningAndStillSplitsANewWindowByItsShape) {
  if (session_->name() != "i3") GTEST_SKIP() << "situations of an i3 desktop";
  ProgramProcess& brantwell = start_brantwell();
  GetParam().set_up(static_cast<I3Session&>(*session_));

  session_->run("workspace probe");
  // The second window opens once brantwell has answered the first one's focus.
  const std::size_t before = session_->received_commands().size();
  session_->open_window("probe-first");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (session_->received_commands().size() == before &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto probe = session_->open_window("probe-second");
  std::string parent_layout;
  std::size_t siblings = 0;
  Rect shape{};
  while (std::chrono::steady_clock::now() < deadline) {
    const Tree tree = session_->tree();
    const auto parent = tree.parent(probe);
    parent_layout = std::string(layout_of(parent));
    siblings = parent["nodes"].get_array().size();
    shape = rect_of(tree.node(probe));
    if (siblings == 1) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(siblings, 1u) << "the new window was not split";
  EXPECT_EQ(parent_layout, shape.width > shape.height ? "splith" : "splitv");
  EXPECT_FALSE(has_ended(brantwell.pid())) << brantwell.wait().standard_error;
}

INSTANTIATE_TEST_SUITE_P(Situations, DesktopTest, ::testing::ValuesIn(kSituations),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brantwell::testing
