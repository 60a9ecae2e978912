// receiver_loop_test.cpp: tests of the receiver loop against the fake window manager: order, room,
// closed peers and the end of the channel.
#include "ipc/receiver_loop.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include "captured_standard_error.hpp"
#include "fake_window_manager.hpp"
#include "ipc/protocol.hpp"
#include "logging/log.hpp"
#include "scoped_variable.hpp"

namespace brantwell {
namespace {

using testing::frame;

constexpr auto kRunCommand = static_cast<std::uint32_t>(MessageType::RUN_COMMAND);
constexpr std::string_view kEndedLine = "DEBUG [brantwell] Receiver loop ended\n";

constexpr Command kWide{Aim::WindowId, 11, SplitDirection::Horizontal};
constexpr Command kTall{Aim::WindowId, 12, SplitDirection::Vertical};

/// The RUN_COMMAND message that carries `command`.
std::string message(const Command& command) {
  return frame(kRunCommand, std::string(CommandText(command).view()));
}

std::string bytes(std::initializer_list<unsigned char> values) {
  return std::string(values.begin(), values.end());
}

/// Installs the log facility at DEBUG, once per process.
void start_debug_logging() {
  static const bool started = [] {
    testing::ScopedVariable spec("BRANTWELL_LOG", "debug");
    return start_logging().ok();
  }();
  ASSERT_TRUE(started);
}

/// Runs the loop on a context served by a thread of its own, against a fake
/// window manager that answers every command as i3 does; the test thread puts
/// commands and watches the fake.
class ReceiverLoopTest : public ::testing::Test {
 protected:
  ReceiverLoopTest() { fake_.answer(kRunCommand, frame(kRunCommand, R"([{"success":true}])")); }
  void SetUp() override { start_debug_logging(); }
  ~ReceiverLoopTest() override {
    // A test that failed early may still hold the sending end, which keeps
    // its loop waiting and the context running.
    release_sender();
    work_.reset();
    thread_.join();
  }

  std::future<Status> start_loop() {
    return asio::co_spawn(context_, receiver_loop(std::move(channel_.second)), asio::use_future);
  }
  Status put(Command command) {
    return asio::co_spawn(context_, channel_.first.put(command), asio::use_future).get();
  }
  void release_sender() { CommandSender released = std::move(channel_.first); }

  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> work_ =
      asio::make_work_guard(context_);
  std::thread thread_{[this] { context_.run(); }};
  std::pair<CommandSender, CommandReceiver> channel_ =
      make_command_channel(context_.get_executor());
  testing::FakeWindowManager fake_;
  testing::ScopedVariable socket_{"I3SOCK", fake_.socket_path()};
  testing::CapturedStandardError log_;
};

TEST_F(ReceiverLoopTest, SendsWhatWasQueuedBeforeTheSenderWentThenEnds) {
  ASSERT_TRUE(put(kWide).ok());
  ASSERT_TRUE(put(kTall).ok());
  ASSERT_TRUE(put(kWide).ok());
  release_sender();

  const Status status = start_loop().get();

  ASSERT_TRUE(status.ok()) << status.failure().message();
  ASSERT_TRUE(fake_.wait_for_end(0));
  EXPECT_EQ(fake_.received_bytes(0), message(kWide) + message(kTall) + message(kWide));
  EXPECT_EQ(log_.text(), kEndedLine);
}

// Each split names its container, so that it lands there even when the focus
// has moved on by the time the window manager reads it.
TEST_F(ReceiverLoopTest, WritesEachSplitAimedAtItsContainer) {
  constexpr auto kLargest = std::numeric_limits<std::uint64_t>::max();
  ASSERT_TRUE(put({Aim::WindowId, 7, SplitDirection::Horizontal}).ok());
  ASSERT_TRUE(put({Aim::WindowId, 7, SplitDirection::Vertical}).ok());
  ASSERT_TRUE(put({Aim::ContainerId, kLargest, SplitDirection::Horizontal}).ok());
  ASSERT_TRUE(put({Aim::ContainerId, kLargest, SplitDirection::Vertical}).ok());
  release_sender();

  const Status status = start_loop().get();

  ASSERT_TRUE(status.ok()) << status.failure().message();
  ASSERT_TRUE(fake_.wait_for_end(0));
  // "[id=7 tiling] split h": 21 bytes of payload.
  std::string small_h =
      bytes({0x69, 0x33, 0x2d, 0x69, 0x70, 0x63, 0x15, 0x00, 0x00, 0x00, 0x00, 0x00,
             0x00, 0x00, 0x5b, 0x69, 0x64, 0x3d, 0x37, 0x20, 0x74, 0x69, 0x6c, 0x69,
             0x6e, 0x67, 0x5d, 0x20, 0x73, 0x70, 0x6c, 0x69, 0x74, 0x20, 0x68});
  std::string small_v = small_h;
  small_v.back() = 0x76;
  // "[con_id=18446744073709551615 tiling] split h": 44 bytes of payload.
  std::string largest_h = bytes(
      {0x69, 0x33, 0x2d, 0x69, 0x70, 0x63, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5b,
       0x63, 0x6f, 0x6e, 0x5f, 0x69, 0x64, 0x3d, 0x31, 0x38, 0x34, 0x34, 0x36, 0x37, 0x34, 0x34,
       0x30, 0x37, 0x33, 0x37, 0x30, 0x39, 0x35, 0x35, 0x31, 0x36, 0x31, 0x35, 0x20, 0x74, 0x69,
       0x6c, 0x69, 0x6e, 0x67, 0x5d, 0x20, 0x73, 0x70, 0x6c, 0x69, 0x74, 0x20, 0x68});
  std::string largest_v = largest_h;
  largest_v.back() = 0x76;
  EXPECT_EQ(fake_.received_bytes(0), small_h + small_v + largest_h + largest_v);
}

TEST_F(ReceiverLoopTest, SendsEveryCommandInOrderWhileTheSenderWaitsForRoom) {
  std::future<Status> loop = start_loop();
  std::string expected;
  for (int i = 0; i < 3 * static_cast<int>(kCommandChannelCapacity); ++i) {
    const Command command{Aim::ContainerId, static_cast<std::uint64_t>(i),
                          i % 3 == 0 ? SplitDirection::Vertical : SplitDirection::Horizontal};
    ASSERT_TRUE(put(command).ok());
    expected += message(command);
  }
  release_sender();

  const Status status = loop.get();
  ASSERT_TRUE(status.ok()) << status.failure().message();
  ASSERT_TRUE(fake_.wait_for_end(0));
  EXPECT_EQ(fake_.received_bytes(0), expected);
  EXPECT_EQ(log_.text(), kEndedLine);
}

// A window manager that reads nothing for a while fills the socket: the loop
// waits for room, writes on once there is some, and loses nothing.
TEST_F(ReceiverLoopTest, WaitsForRoomWhileTheWindowManagerReadsNothing) {
  std::future<Status> loop = start_loop();
  ASSERT_TRUE(put(kWide).ok());
  const auto connection = fake_.wait_for_connection(kRunCommand);
  ASSERT_TRUE(connection);
  fake_.stop_reading(*connection);
  // Far more than the socket holds.
  constexpr std::size_t kCommands = 20000;
  std::atomic<std::size_t> queued = 1;
  std::thread sender([&] {
    for (; queued < kCommands; ++queued) {
      if (!put(kWide).ok()) return;
    }
  });
  // Polled until the writes hold still with commands still to go.
  bool stuck = false;
  for (int round = 0; round < 500 && !stuck; ++round) {
    const std::size_t unread = fake_.unread_bytes(*connection);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stuck = unread == fake_.unread_bytes(*connection) && queued < kCommands;
  }
  EXPECT_TRUE(stuck) << queued << " commands queued";

  fake_.resume_reading(*connection);
  sender.join();
  release_sender();
  const Status status = loop.get();
  ASSERT_TRUE(status.ok()) << status.failure().message();
  ASSERT_TRUE(fake_.wait_for_end(*connection));
  std::string expected;
  for (std::size_t i = 0; i < kCommands; ++i) expected += message(kWide);
  EXPECT_EQ(fake_.received_bytes(*connection), expected);
  EXPECT_EQ(log_.text(), kEndedLine);
}

TEST_F(ReceiverLoopTest, ConnectsEvenWhenTheSenderIsAlreadyGone) {
  release_sender();
  const Status status = start_loop().get();

  ASSERT_TRUE(status.ok()) << status.failure().message();
  ASSERT_TRUE(fake_.wait_for_end(0));
  EXPECT_EQ(fake_.received_bytes(0), "");
  EXPECT_EQ(log_.text(), kEndedLine);
}

TEST_F(ReceiverLoopTest, AFailedConnectEndsTheLoopSilentlyAndClosesTheChannel) {
  socket_.set(fake_.socket_path() + ".absent");
  ASSERT_TRUE(put(kWide).ok());

  const Status status = start_loop().get();

  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.failure().message(), "cannot connect to the window manager's socket \"" +
                                            fake_.socket_path() + ".absent\" (from I3SOCK)");
  const Status late = put(kTall);
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.failure().message(), "channel closed");
  EXPECT_EQ(fake_.connection_count(), 0u);
  EXPECT_EQ(log_.text(), "");
}

TEST_F(ReceiverLoopTest, APeerThatClosesMakesTheNextWriteFail) {
  std::future<Status> loop = start_loop();
  ASSERT_TRUE(put(kWide).ok());
  ASSERT_TRUE(fake_.wait_for_messages(0, 1));
  ASSERT_TRUE(fake_.close(0));
  ASSERT_TRUE(put(kTall).ok());

  const Status status = loop.get();

  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.failure().message(), "Broken pipe (os error 32)");
  const Status late = put(kWide);
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.failure().message(), "channel closed");
  EXPECT_EQ(log_.text(), "");
}

TEST_F(ReceiverLoopTest, ReadsTheAnswersBeforeEachCommandSoTheyNeverBackUp) {
  // Answers so large that a few fill the socket: unless the loop reads those
  // that have arrived before it writes the next command, the window manager's
  // side gets stuck, as i3's does before it drops a client. Each command goes
  // out only once the answer before it has been written whole, so none of the
  // answers needs a read that waits for it.
  const std::string answer = frame(kRunCommand, "[" + std::string(64 * 1024, ' ') + "]");
  fake_.answer(kRunCommand, answer);
  std::future<Status> loop = start_loop();
  constexpr std::size_t kCommands = 20;
  std::optional<std::size_t> connection;
  for (std::size_t i = 1; i <= kCommands; ++i) {
    ASSERT_TRUE(put(kWide).ok());
    // The loop connects on its own time: the connection may not be there yet.
    if (!connection) connection = fake_.wait_for_connection(kRunCommand);
    ASSERT_TRUE(connection);
    const auto deadline = std::chrono::steady_clock::now() + testing::kWaitBound;
    while (fake_.written_bytes(*connection) < i * answer.size() &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(fake_.written_bytes(*connection), i * answer.size()) << "answer " << i;
  }

  release_sender();
  const Status status = loop.get();
  ASSERT_TRUE(status.ok()) << status.failure().message();
  EXPECT_EQ(log_.text(), kEndedLine);
}

}  // namespace
}  // namespace brantwell
