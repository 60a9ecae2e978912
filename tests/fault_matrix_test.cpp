// Whole-program tests of how the program ends when the window manager breaks
// off: each connection cut at every byte of each header and at a stride
// through each payload, headers that announce 4 GiB, a window manager that
// stops reading commands, and a long burst of focus events.
#include <fstream>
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

const Con kWide = window(11, "wide", 1000, 400);
const std::string kSubscribed = frame(kSubscribe, R"({"success":true})");
const std::string kFocusWide = frame(kWindowEvent, window_event_json("focus", kWide));
const std::string kTreeReply = frame(kGetTree, to_json(tree_with(kWide, "splith")));

const std::string kSplitWide = "[id=1011 tiling] split h";
const std::string kFocusLine = "DEBUG [brantwell] name=Some(\"wide\"), tabbed_parent=false\n";
const std::string kSenderEnded = "DEBUG [brantwell] Sender loop ended\n";
const std::string kReceiverEnded = "DEBUG [brantwell] Receiver loop ended\n";

/// The header of a message of `type` that announces `length` payload bytes.
std::string header(std::uint32_t type, std::uint32_t length) {
  std::string bytes = frame(type);
  for (int i = 0; i < 4; ++i) bytes[6 + i] = static_cast<char>(length >> (8 * i));
  return bytes;
}

/// The program run against a fake window manager.
class FaultTest : public ::testing::Test {
 protected:
  /// Answers SUBSCRIBE with `events` (the reply, then the event frames) and
  /// every GET_TREE with `tree_reply`, then starts the program, with the
  /// debug log unless `log` is false.
  void start(const std::string& events, const std::string& tree_reply, bool log = true) {
    wm_.answer(kSubscribe, events);
    wm_.answer(kGetTree, tree_reply);
    std::vector<std::string> environment = {"I3SOCK=" + wm_.socket_path()};
    if (log) environment.push_back("BRANTWELL_LOG=debug");
    program_ = std::make_unique<ProgramProcess>(program_path(), environment);
  }

  /// Waits for the program to fail with "early eof", after it opened
  /// `connections` and sent no command.
  void expect_early_eof(std::size_t connections) {
    const ProgramExit exit = program_->wait();
    ASSERT_FALSE(exit.timed_out);
    EXPECT_EQ(exit.exit_code, 1);
    EXPECT_EQ(exit.standard_error, kReceiverEnded + "Error: early eof\n");
    EXPECT_TRUE(commands_after_exit(connections).empty());
  }

  /// Waits for the program to end normally, after it handled `focus_events`
  /// focus events on kWide, each with its command.
  void expect_normal_end(std::size_t focus_events) {
    const ProgramExit exit = program_->wait();
    ASSERT_FALSE(exit.timed_out);
    std::string focus_lines;
    for (std::size_t i = 0; i < focus_events; ++i) focus_lines += kFocusLine;
    EXPECT_EQ(exit.exit_code, 0);
    EXPECT_EQ(exit.standard_error, focus_lines + kSenderEnded + kReceiverEnded);
    EXPECT_EQ(commands_after_exit(3), std::vector<std::string>(focus_events, kSplitWide));
  }

  /// The commands the fake received, once all `connections` are closed.
  std::vector<std::string> commands_after_exit(std::size_t connections) {
    EXPECT_TRUE(wm_.wait_for_all_closed(connections)) << "a connection was never closed";
    std::vector<std::string> payloads;
    if (auto connection = wm_.wait_for_connection(kRunCommand, std::chrono::milliseconds(0))) {
      for (const auto& message : wm_.received_messages(*connection))
        payloads.push_back(message.payload);
    }
    return payloads;
  }

  FakeWindowManager wm_;
  std::unique_ptr<ProgramProcess> program_;
};

/// Where to cut `messages`, written one after the other: at every byte of
/// each header, every `stride` bytes through each payload and before its last
/// byte, and after the whole.
std::vector<std::size_t> cut_offsets(const std::vector<std::string>& messages, std::size_t stride) {
  std::vector<std::size_t> offsets;
  std::size_t start = 0;
  for (const std::string& message : messages) {
    for (std::size_t at = 0; at < kIpcHeaderSize; ++at) offsets.push_back(start + at);
    for (std::size_t at = kIpcHeaderSize; at + 1 < message.size(); at += stride)
      offsets.push_back(start + at);
    if (message.size() > 15) offsets.push_back(start + message.size() - 1);
    start += message.size();
  }
  offsets.push_back(start);
  return offsets;
}

constexpr std::size_t kStride = 61;

/// Names a case by its offset.
std::string at_offset(const ::testing::TestParamInfo<std::size_t>& info) {
  return "at_" + std::to_string(info.param);
}

// The event connection carries the SUBSCRIBE reply and two focus events.
const std::vector<std::string> kEventMessages = {kSubscribed, kFocusWide, kFocusWide};

class EventConnectionCut : public FaultTest, public ::testing::WithParamInterface<std::size_t> {};

// A cut inside the SUBSCRIBE reply fails the start with "early eof"; after
// it, the event stream just ends, and each whole focus event before the cut
// has had its command.
TEST_P(EventConnectionCut, EndsTheProgramAsTheCutDemands) {
  const std::size_t cut = GetParam();
  std::string events;
  for (const std::string& message : kEventMessages) events += message;
  wm_.cut_output(kSubscribe, cut);
  start(events, kTreeReply);
  if (cut < kSubscribed.size()) {
    expect_early_eof(2);  // the tree connection is never opened
  } else {
    expect_normal_end((cut - kSubscribed.size()) / kFocusWide.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Offsets, EventConnectionCut,
                         ::testing::ValuesIn(cut_offsets(kEventMessages, kStride)), at_offset);

class TreeConnectionCut : public FaultTest, public ::testing::WithParamInterface<std::size_t> {};

// A cut anywhere inside the GET_TREE reply fails with "early eof"; after the
// whole reply, the focus event gets its command.
TEST_P(TreeConnectionCut, EndsTheProgramAsTheCutDemands) {
  const std::size_t cut = GetParam();
  wm_.cut_output(kSubscribe, kSubscribed.size() + kFocusWide.size());
  wm_.cut_output(kGetTree, cut);
  start(kSubscribed + kFocusWide, kTreeReply);
  if (cut < kTreeReply.size()) {
    expect_early_eof(3);
  } else {
    expect_normal_end(1);
  }
}

INSTANTIATE_TEST_SUITE_P(Offsets, TreeConnectionCut,
                         ::testing::ValuesIn(cut_offsets({kTreeReply}, kStride)), at_offset);

// The reply length comes from the window manager unchecked: 4 GiB is asked
// for, and the stream's end inside the payload fails cleanly.
TEST_F(FaultTest, AGetTreeReplyAnnouncingFourGibibytesFailsCleanly) {
  const std::string reply = header(kGetTree, 0xFFFFFFFF) + std::string(1000, ' ');
  wm_.cut_output(kSubscribe, kSubscribed.size() + kFocusWide.size());
  wm_.cut_output(kGetTree, reply.size());
  start(kSubscribed + kFocusWide, reply);

  // ThreadSanitizer takes seconds to release 4 GiB.
  const ProgramExit exit = program_->wait(std::chrono::seconds(60));
  ASSERT_FALSE(exit.timed_out);
  EXPECT_EQ(exit.exit_code, 1);
  // Where the system refuses the memory, that is the failure instead.
  EXPECT_TRUE(exit.standard_error == kReceiverEnded + "Error: early eof\n" ||
              exit.standard_error ==
                  kReceiverEnded + "Error: Cannot allocate memory (os error 12)\n")
      << exit.standard_error;
}

// An event frame is buffered as it arrives, whatever length it announces:
// the stream that ends inside it just ends.
TEST_F(FaultTest, AnEventAnnouncingFourGibibytesEndsWithTheStream) {
  const std::string events =
      kSubscribed + header(kWindowEvent, 0xFFFFFFFF) + std::string(100000, ' ');
  wm_.cut_output(kSubscribe, events.size());
  start(events, kTreeReply);
  expect_normal_end(0);
}

/// The resident memory of `pid` in KiB, from /proc.
long resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

// How far the program's resident memory may grow while it is held back. The
// sanitizers' own bookkeeping (shadow memory, traces) grows with the work
// done, several MiB under ThreadSanitizer.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr long kGrowthBoundKib = 32 * 1024;
#else
constexpr long kGrowthBoundKib = 4 * 1024;
#endif

// Once the command socket is full, the receiver holds one command it cannot
// write, ten wait in the channel and the sender waits to put one more: it
// reads no more events and fetches no more trees, and its memory stays put.
// When the window manager then closes, the waiting put fails.
TEST_F(FaultTest, AWindowManagerThatStopsReadingCommandsHoldsTheSenderAtTheFullChannel) {
  start(kSubscribed + kFocusWide, kTreeReply, false);
  const auto events = wm_.wait_for_connection(kSubscribe);
  const auto commands = wm_.wait_for_connection(kRunCommand);
  const auto trees = wm_.wait_for_connection(kGetTree);
  ASSERT_TRUE(events && commands && trees);
  wm_.stop_reading(*commands);
  const long before = resident_kib(program_->pid());

  constexpr std::size_t kEvents = 20000;
  std::string burst;
  for (std::size_t i = 0; i < kEvents; ++i) burst += kFocusWide;
  wm_.write(*events, burst);

  const auto fetched = [&] { return wm_.received_messages(*trees).size(); };
  const auto written = [&] {
    return (wm_.received_bytes(*commands).size() + wm_.unread_bytes(*commands)) /
           frame(kRunCommand, kSplitWide).size();
  };
  // Polled until the count holds still at the full channel, within a bound.
  bool held = false;
  for (int round = 0; round < 1000 && !held; ++round) {
    const std::size_t count = fetched();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    held = count == fetched() && count == written() + 12;
  }
  EXPECT_TRUE(held) << fetched() << " trees fetched, " << written() << " commands written";
  // Beyond the events handled, only what the socket buffers hold has left the window manager.
  EXPECT_LT(wm_.written_bytes(*events), (fetched() + 1) * kFocusWide.size() + 1024 * 1024);
  EXPECT_LT(resident_kib(program_->pid()) - before, kGrowthBoundKib);

  ASSERT_TRUE(wm_.close_all());
  const ProgramExit exit = program_->wait();
  ASSERT_FALSE(exit.timed_out);
  EXPECT_EQ(exit.exit_code, 1);
  EXPECT_EQ(exit.standard_error, "Error: channel closed\n");
}

// Focus events of four windows in a scrambled order: the ones under a tabbed
// parent get no command, every other gets its own, in order.
TEST_F(FaultTest, EveryCommandOfABurstOfFocusEventsArrivesInOrder) {
  const Con windows[] = {kWide, window(12, "tall", 400, 1000), window(13, "square", 500, 500),
                         window(14, "tab", 1000, 400)};
  const char* const commands[] = {"[id=1011 tiling] split h", "[id=1012 tiling] split v",
                                  "[id=1013 tiling] split v", nullptr};
  const Con tree = container(
      1, "splith",
      {container(900, "splith",
                 {windows[0], windows[1], windows[2], container(901, "tabbed", {windows[3]})},
                 "workspace")},
      "root");

  constexpr std::size_t kEvents = 10000;
  std::string events = kSubscribed;
  std::vector<std::string> expected;
  std::uint32_t random = 1;
  for (std::size_t i = 0; i < kEvents; ++i) {
    random = random * 1103515245u + 12345u;
    const std::size_t pick = (random >> 16) % 4;
    events += frame(kWindowEvent, window_event_json("focus", windows[pick]));
    if (commands[pick] != nullptr) expected.push_back(commands[pick]);
  }
  start(events, frame(kGetTree, to_json(tree)), false);
  const auto connection = wm_.wait_for_connection(kRunCommand);
  ASSERT_TRUE(connection);
  ASSERT_TRUE(wm_.wait_for_messages(*connection, expected.size(), std::chrono::seconds(120)));
  ASSERT_TRUE(wm_.close(*wm_.wait_for_connection(kSubscribe)));

  const ProgramExit exit = program_->wait();
  ASSERT_FALSE(exit.timed_out);
  EXPECT_EQ(exit.exit_code, 0);
  EXPECT_EQ(exit.standard_error, "");
  EXPECT_EQ(commands_after_exit(3), expected);
}

}  // namespace
}  // namespace brantwell::testing
