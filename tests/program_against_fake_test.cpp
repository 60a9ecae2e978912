// program_against_fake_test.cpp: the whole program against the fake window manager.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fake_window_manager.hpp"
#include "i3_json.hpp"
#include "program_process.hpp"

namespace brantwell::testing {
namespace {

const std::string kSubscribed = frame(kSubscribe, R"({"success":true})");

/// The program run against a fake window manager with the debug log on.
class ProgramAgainstFake : public ::testing::Test {
 protected:
  /// Answers SUBSCRIBE with `subscribe_reply` and every GET_TREE with the
  /// next of `trees` (the last one over and over), then starts the program
  /// with `arguments`.
  void start(const std::vector<Con>& trees, std::string subscribe_reply = kSubscribed,
             const std::vector<std::string>& arguments = {}) {
    std::vector<std::string> payloads;
    for (const Con& tree : trees) payloads.push_back(to_json(tree));
    start_with_payloads(std::move(payloads), std::move(subscribe_reply), arguments);
  }

  /// The same, with the trees' payloads as they are.
  void start_with_payloads(std::vector<std::string> trees,
                           std::string subscribe_reply = kSubscribed,
                           const std::vector<std::string>& arguments = {}) {
    wm_.answer(kSubscribe, std::move(subscribe_reply));
    wm_.answer(kGetTree,
               [trees = std::move(trees), next = std::size_t{0}](const ReceivedMessage&) mutable {
                 return frame(kGetTree, trees.at(std::min(next++, trees.size() - 1)));
               });
    program_ = std::make_unique<ProgramProcess>(
        program_path(),
        std::vector<std::string>{"I3SOCK=" + wm_.socket_path(), "BRANTWELL_LOG=debug"}, arguments);
    auto events = wm_.wait_for_connection(kSubscribe);
    ASSERT_TRUE(events) << "the program never subscribed";
    events_ = *events;
  }

  void send_event(const std::string& change, const Con& con) {
    send_event_payload(window_event_json(change, con));
  }

  void send_event_payload(const std::string& payload) {
    wm_.write(events_, frame(kWindowEvent, payload));
  }

  /// The payloads of the first `count` commands, in order.
  std::vector<std::string> commands(std::size_t count) {
    auto connection = wm_.wait_for_connection(kRunCommand);
    if (!connection || !wm_.wait_for_messages(*connection, count)) return {};
    std::vector<std::string> payloads;
    for (const auto& message : wm_.received_messages(*connection)) {
      EXPECT_EQ(message.type, kRunCommand);
      payloads.push_back(message.payload);
    }
    return payloads;
  }

  /// Closes the event connection and checks the ordinary end: status 0 and,
  /// on standard error, `decisions` (one debug line per focus) followed by
  /// the two loops' end lines.
  void expect_ordinary_end(const std::string& decisions) {
    wm_.close(events_);
    const ProgramExit exit = program_->wait();
    EXPECT_EQ(exit.exit_code, 0);
    EXPECT_EQ(exit.standard_error, decisions +
                                       "DEBUG [brantwell] Sender loop ended\n"
                                       "DEBUG [brantwell] Receiver loop ended\n");
  }

  std::size_t tree_requests() {
    auto connection = wm_.wait_for_connection(kGetTree, std::chrono::milliseconds(0));
    return connection ? wm_.received_messages(*connection).size() : 0;
  }

  FakeWindowManager wm_;
  std::unique_ptr<ProgramProcess> program_;
  std::size_t events_ = 0;
};

const Con kWide = window(11, "wide", 1000, 400);
const Con kTall = window(12, "tall", 400, 1000);

TEST_F(ProgramAgainstFake, SplitsAlongTheLongerSideUntilTheWindowManagerCloses) {
  start({container(1, "splith", {container(900, "splith", {kWide, kTall}, "workspace")}, "root")});
  send_event("focus", kWide);
  send_event("focus", kTall);
  EXPECT_EQ(commands(2),
            (std::vector<std::string>{"[id=1011 tiling] split h", "[id=1012 tiling] split v"}));
  expect_ordinary_end(
      "DEBUG [brantwell] name=Some(\"wide\"), tabbed_parent=false\n"
      "DEBUG [brantwell] name=Some(\"tall\"), tabbed_parent=false\n");
}

// Only --help or --version as the first argument is read: any other
// arguments, --help among them in another place, change nothing.
TEST_F(ProgramAgainstFake, OtherArgumentsAreIgnored) {
  start({container(1, "splith", {container(900, "splith", {kWide}, "workspace")}, "root")},
        kSubscribed, {"--frobnicate", "--help", "-h"});
  send_event("focus", kWide);
  EXPECT_EQ(commands(1), (std::vector<std::string>{"[id=1011 tiling] split h"}));
  expect_ordinary_end("DEBUG [brantwell] name=Some(\"wide\"), tabbed_parent=false\n");
}

// sway's focus event for a floating window carries its floating_con, which
// gets no command but its debug line; the tiled window focused next gets its
// split, so nothing was sent before it. Window containers have the layout
// "none" on sway, and name their shell.
TEST_F(ProgramAgainstFake, AFloatingContainerGetsNoCommand) {
  const auto sway_window = [](std::uint64_t id, std::string name, std::uint64_t width,
                              std::uint64_t height) {
    Con con = window(id, std::move(name), width, height);
    con.layout = "none";
    con.shell = "xdg_shell";
    con.window.reset();
    return con;
  };
  Con floating = sway_window(31, "floating", 1000, 400);
  floating.type = "floating_con";
  const Con tiled = sway_window(32, "tiled", 400, 1000);
  Con workspace = container(900, "splith", {tiled}, "workspace");
  workspace.floating_nodes = {floating};
  start({container(1, "splith", {workspace}, "root")});
  send_event("focus", floating);
  send_event("focus", tiled);
  EXPECT_EQ(commands(1), (std::vector<std::string>{"[con_id=32 tiling] split v"}));
  expect_ordinary_end(
      "DEBUG [brantwell] name=Some(\"floating\"), tabbed_parent=false\n"
      "DEBUG [brantwell] name=Some(\"tiled\"), tabbed_parent=false\n");
}

TEST_F(ProgramAgainstFake, OnlyFocusFetchesTheTreeAndTabbedParentsGetNoCommand) {
  const Con terminal = window(21, "Terminal", 1000, 400);
  const Con tab = window(22, "Tab \"one\"", 1000, 400);
  start({tree_with(terminal, "splith"), tree_with(tab, "tabbed"), tree_with(terminal, "stacked")});
  for (const char* change : {"new", "title", "move", "close", "mark"}) send_event(change, terminal);
  send_event("focus", terminal);
  send_event("focus", tab);
  send_event("focus", terminal);  // now under a stacked parent
  send_event("focus", kTall);     // not in the tree at all: no command, but its line
  EXPECT_EQ(commands(1), (std::vector<std::string>{"[id=1021 tiling] split h"}));
  expect_ordinary_end(
      "DEBUG [brantwell] name=Some(\"Terminal\"), tabbed_parent=false\n"
      "DEBUG [brantwell] name=Some(\"Tab \\\"one\\\"\"), tabbed_parent=true\n"
      "DEBUG [brantwell] name=Some(\"Terminal\"), tabbed_parent=true\n"
      "DEBUG [brantwell] name=Some(\"tall\"), tabbed_parent=false\n");
  EXPECT_EQ(tree_requests(), 4u);
}

// Every split names the window it was decided for, up to the largest
// identity: by X window id where the window manager names no shell (i3), by
// container id where it does (sway).
TEST_F(ProgramAgainstFake, EachSplitNamesItsWindow) {
  Con largest_wide = window(18446744073709551615u, "largest wide", 1000, 400);
  largest_wide.window = 18446744073709551615u;
  Con largest_tall = window(18446744073709551615u, "largest tall", 400, 1000);
  largest_tall.shell = "xdg_shell";
  largest_tall.window.reset();
  const Con small_tall = window(2, "small tall", 400, 1000);
  const auto desktop = [&](const Con& first) {
    return container(1, "splith", {container(900, "splith", {first, small_tall}, "workspace")},
                     "root");
  };
  start({desktop(largest_wide), desktop(largest_tall)});
  send_event("focus", largest_wide);
  send_event("focus", largest_tall);
  send_event("focus", small_tall);
  EXPECT_EQ(commands(3), (std::vector<std::string>{"[id=18446744073709551615 tiling] split h",
                                                   "[con_id=18446744073709551615 tiling] split v",
                                                   "[id=1002 tiling] split v"}));
  wm_.close(events_);
  EXPECT_EQ(program_->wait().exit_code, 0);
}

/// A parameterised case's name: its `what`, with '_' for every character
/// that is not a letter or digit.
constexpr auto case_name = [](const auto& info) {
  std::string name;
  for (char c : std::string(info.param.what))
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
};

/// What the window manager says and how the program must end.
struct StreamCase {
  const char* what;
  std::string subscribe_reply;
  std::string tree_layout;  // of the focused window's parent
  std::string events;       // written after the subscription, then the stream closes
  int exit_code;
  std::string standard_error;  // exactly, or with "..." at its end: a prefix
};

void PrintTo(const StreamCase& c, std::ostream* out) { *out << c.what; }

class StreamFaults : public ProgramAgainstFake, public ::testing::WithParamInterface<StreamCase> {};

const std::string kEnded =
    "DEBUG [brantwell] Sender loop ended\nDEBUG [brantwell] Receiver loop ended\n";
const std::string kReceiverEnded = "DEBUG [brantwell] Receiver loop ended\n";

TEST_P(StreamFaults, EndAsTheProtocolDemands) {
  const StreamCase& c = GetParam();
  start({tree_with(kWide, c.tree_layout)}, c.subscribe_reply);
  wm_.write(events_, c.events);
  wm_.close(events_);

  const ProgramExit exit = program_->wait();
  ASSERT_FALSE(exit.timed_out);
  EXPECT_EQ(exit.exit_code, c.exit_code);
  if (c.standard_error.ends_with("...")) {
    const std::string prefix = c.standard_error.substr(0, c.standard_error.size() - 3);
    EXPECT_TRUE(exit.standard_error.starts_with(prefix)) << exit.standard_error;
  } else {
    EXPECT_EQ(exit.standard_error, c.standard_error);
  }
}

const std::string kFocusWide = frame(kWindowEvent, window_event_json("focus", kWide));
const std::string kFocusLine = "DEBUG [brantwell] name=Some(\"wide\"), tabbed_parent=false\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamFaults,
    ::testing::Values(
        StreamCase{"end", kSubscribed, "splith", kFocusWide, 0, kFocusLine + kEnded},
        StreamCase{"wrong magic", kSubscribed, "splith",
                   "i3-IPC" + kFocusWide.substr(6) + kFocusWide, 0, kEnded},
        StreamCase{"undecodable window event", kSubscribed, "splith",
                   frame(kWindowEvent, R"({"change":"focus"})") + kFocusWide, 0, kEnded},
        StreamCase{"workspace event", kSubscribed, "splith",
                   frame(kWorkspaceEvent, R"({"change":"focus"})") + kFocusWide, 0, kEnded},
        StreamCase{"only a header at the end", kSubscribed, "splith",
                   kFocusWide + frame(kWindowEvent), 0, kFocusLine + kEnded},
        StreamCase{"half a frame at the end", kSubscribed, "splith", kFocusWide.substr(0, 40), 0,
                   kEnded},
        StreamCase{"unknown event kind", kSubscribed, "splith",
                   frame(wire_type(kLastEventKind) + 1, "{}") + kFocusWide, 1,
                   kReceiverEnded + "Error: Unknown event found\n"},
        StreamCase{"refused subscription", frame(kSubscribe, R"({"success":false,"error":"no"})"),
                   "splith", kFocusWide, 0, kFocusLine + kEnded},
        StreamCase{"subscription reply without success", frame(kSubscribe, R"({"error":"no"})"),
                   "splith", kFocusWide, 1,
                   kReceiverEnded + "Error: missing field `success` at line 1 column ..."},
        StreamCase{"subscription reply of a foreign type", frame(12, R"({"success":true})"),
                   "splith", kFocusWide, 1,
                   kReceiverEnded + "Error: Unknown message type found\n"}),
    case_name);

// The shape and the fullscreen state come from the tree fetched for the
// event: sway's focus event carries a window's size from before its
// neighbour closed. A fullscreen window, in any mode, gets no command but
// its line.
TEST_F(ProgramAgainstFake, DecidesByTheTreeNotByTheEventsCopy) {
  const Con now_wide = window(11, "wide", 1000, 400);
  Con fullscreen = now_wide;
  fullscreen.fullscreen_mode = 1;
  Con global = now_wide;
  global.fullscreen_mode = 2;
  start({tree_with(now_wide, "splith"), tree_with(fullscreen, "splith"),
         tree_with(global, "splith"), tree_with(now_wide, "splith")});
  const Con stale = window(11, "wide", 400, 1000);
  for (int i = 0; i < 3; ++i) send_event("focus", stale);
  send_event("focus", now_wide);
  EXPECT_EQ(commands(2),
            (std::vector<std::string>{"[id=1011 tiling] split h", "[id=1011 tiling] split h"}));
  expect_ordinary_end(
      "DEBUG [brantwell] name=Some(\"wide\"), tabbed_parent=false\n"
      "DEBUG [brantwell] name=Some(\"wide\"), tabbed_parent=false\n"
      "DEBUG [brantwell] name=Some(\"wide\"), tabbed_parent=false\n"
      "DEBUG [brantwell] name=Some(\"wide\"), tabbed_parent=false\n");
  EXPECT_EQ(tree_requests(), 4u);
}

// A parent whose layout brantwell does not know may show one window at a
// time: its children get no split, and the layout is reported once.
TEST_F(ProgramAgainstFake, AParentOfANewLayoutGivesNoSplit) {
  start({tree_with(kWide, "spiral"), tree_with(kWide, "spiral"), tree_with(kWide, "splith")});
  for (int i = 0; i < 3; ++i) send_event("focus", kWide);
  EXPECT_EQ(commands(1), (std::vector<std::string>{"[id=1011 tiling] split h"}));
  expect_ordinary_end(
      "WARN [brantwell] new value \"spiral\" for layout in the tree, accepted\n"
      "DEBUG [brantwell] name=Some(\"wide\"), tabbed_parent=unknown\n"
      "DEBUG [brantwell] name=Some(\"wide\"), tabbed_parent=unknown\n"
      "DEBUG [brantwell] name=Some(\"wide\"), tabbed_parent=false\n");
}

/// A value that only a newer window manager would write, put in place of
/// `from` in a container's JSON, and the WARN line's words for it.
struct NewValueCase {
  const char* what;
  std::string from;
  std::string to;
  std::string reported;
};

void PrintTo(const NewValueCase& c, std::ostream* out) { *out << c.what; }

class NewValues : public ProgramAgainstFake, public ::testing::WithParamInterface<NewValueCase> {};

// The value sits on a sibling of the two windows in every tree, and on the
// focused window's own container in the last event: brantwell splits as
// ever, and reports the value once, where it first met it.
TEST_P(NewValues, KeepSplittingAndAreReportedOnce) {
  const NewValueCase& c = GetParam();
  const auto changed = [&](const Con& con) {
    std::string json = to_json(con);
    const std::size_t at = json.find(c.from);
    EXPECT_NE(at, std::string::npos) << c.from;
    return json.replace(at, c.from.size(), c.to);
  };
  const Con sibling = window(13, "sibling", 500, 500);
  std::string tree = to_json(container(
      1, "splith", {container(900, "splith", {kWide, kTall, sibling}, "workspace")}, "root"));
  tree.replace(tree.find(to_json(sibling)), to_json(sibling).size(), changed(sibling));
  start_with_payloads({tree});
  send_event("focus", kWide);
  send_event("focus", kTall);
  send_event_payload(R"({"change":"focus","container":)" + changed(kWide) + "}");
  EXPECT_EQ(commands(3),
            (std::vector<std::string>{"[id=1011 tiling] split h", "[id=1012 tiling] split v",
                                      "[id=1011 tiling] split h"}));
  expect_ordinary_end("WARN [brantwell] " + c.reported + " in the tree, accepted\n" +
                      "DEBUG [brantwell] name=Some(\"wide\"), tabbed_parent=false\n"
                      "DEBUG [brantwell] name=Some(\"tall\"), tabbed_parent=false\n"
                      "DEBUG [brantwell] name=Some(\"wide\"), tabbed_parent=false\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NewValues,
    ::testing::Values(NewValueCase{"border", R"("border":"normal")", R"("border":"rounded")",
                                   R"(new value "rounded" for border)"},
                      NewValueCase{"type", R"("type":"con")", R"("type":"group")",
                                   R"(new value "group" for type)"},
                      NewValueCase{"orientation", R"("orientation":"none")",
                                   R"("orientation":"diagonal")",
                                   R"(new value "diagonal" for orientation)"},
                      NewValueCase{"floating", R"("floating":"auto_off")",
                                   R"("floating":"auto_pinned")",
                                   R"(new value "auto_pinned" for floating)"},
                      NewValueCase{"fullscreen_mode", R"("fullscreen_mode":0)",
                                   R"("fullscreen_mode":3)", "new value 3 for fullscreen_mode"},
                      NewValueCase{"window property", R"("machine":)", R"("pid":4242,"machine":)",
                                   R"(new key "pid" for window_properties)"},
                      NewValueCase{"layout", R"("layout":"splith")", R"("layout":"spiral")",
                                   R"(new value "spiral" for layout)"},
                      NewValueCase{"not UTF-8", R"("border":"normal")", "\"border\":\"caf\xe9\"",
                                   "new value \"caf\uFFFD\" for border"}),
    case_name);

// A window event of a change brantwell does not know is passed over, as any
// change but the focus is, and reported once.
TEST_F(ProgramAgainstFake, AWindowEventOfANewChangeIsPassedOver) {
  start({tree_with(kWide, "splith")});
  send_event("resize", kWide);
  send_event("resize", kTall);
  send_event("focus", kWide);
  EXPECT_EQ(commands(1), (std::vector<std::string>{"[id=1011 tiling] split h"}));
  expect_ordinary_end(
      "WARN [brantwell] new value \"resize\" for change in a window event, accepted\n"
      "DEBUG [brantwell] name=Some(\"wide\"), tabbed_parent=false\n");
  EXPECT_EQ(tree_requests(), 1u);
}

TEST_F(ProgramAgainstFake, ReceiverCutOffEndsTheProgramAtTheNextCommand) {
  start({tree_with(kWide, "splith")});
  send_event("focus", kWide);
  auto commands_connection = wm_.wait_for_connection(kRunCommand);
  ASSERT_TRUE(commands_connection);
  ASSERT_TRUE(wm_.close(*commands_connection));
  // The receiver fails at its next write; the channel holds at most ten
  // commands, so the sender meets the closed channel within a few more.
  for (int i = 0; i < 100; ++i) send_event("focus", kWide);

  const ProgramExit exit = program_->wait();
  EXPECT_EQ(exit.exit_code, 1);
  EXPECT_TRUE(exit.standard_error.ends_with("\nError: channel closed\n")) << exit.standard_error;
  EXPECT_EQ(exit.standard_error.find("loop ended"), std::string::npos) << exit.standard_error;
}

TEST_F(ProgramAgainstFake, AWindowManagerThatStopsReadingCommandsHoldsTheSenderBack) {
  start({tree_with(kWide, "splith")});
  send_event("focus", kWide);
  auto commands_connection = wm_.wait_for_connection(kRunCommand);
  ASSERT_TRUE(commands_connection);
  wm_.stop_reading(*commands_connection);

  constexpr std::size_t kEvents = 1000;
  for (std::size_t i = 1; i < kEvents; ++i) send_event("focus", kWide);
  // Once the command socket and the channel are full, the sender stops
  // fetching trees: the count settles well below the number of events.
  std::size_t settled = 0;
  for (int unchanged = 0, round = 0; unchanged < 5 && round < 200; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::size_t now = tree_requests();
    unchanged = now == settled ? unchanged + 1 : 0;
    settled = now;
  }
  EXPECT_LT(settled, kEvents);

  // Nothing was lost meanwhile: once read again, every command arrives.
  wm_.resume_reading(*commands_connection);
  const auto all = commands(kEvents);
  EXPECT_EQ(all.size(), kEvents);
  wm_.close(events_);
  EXPECT_EQ(program_->wait().exit_code, 0);
}

}  // namespace
}  // namespace brantwell::testing
