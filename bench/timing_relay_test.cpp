#include "timing_relay.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fake_window_manager.hpp"
#include "i3_connection.hpp"
#include "message_types.hpp"

namespace brantwell::bench {
namespace {

using brantwell::testing::FakeWindowManager;
using brantwell::testing::frame;
using brantwell::testing::I3Connection;
using brantwell::testing::I3Message;
using brantwell::testing::kWaitBound;
using brantwell::testing::kWorkspaceEvent;
using namespace std::chrono_literals;

/// More than the relay holds for one direction and the sockets on either
/// side of it together, so that passing it needs the relay to wait for room.
constexpr std::size_t kLargeSize = 3 * 1024 * 1024;

/// `size` bytes of every value, in an order that a lost or repeated piece
/// would show.
std::string varied_bytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

/// How many bytes a Unix stream socket takes before its peer reads any, as
/// the relay's connection to a client does.
std::size_t socket_capacity() {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    throw std::runtime_error("socketpair failed");
  }
  const std::string chunk(64 * 1024, 'x');
  std::size_t capacity = 0;
  for (ssize_t count; (count = ::send(ends[0], chunk.data(), chunk.size(), MSG_DONTWAIT)) > 0;) {
    capacity += static_cast<std::size_t>(count);
  }
  ::close(ends[0]);
  ::close(ends[1]);
  return capacity;
}

/// How long the tests' client waits at each step it times.
constexpr auto kPause = 20ms;
/// The least of a pause that a time across it must show. The relay takes each
/// time a moment after the message has passed, and a busy machine can make
/// that moment later on one side of the pause than on the other.
constexpr auto kLeastOfPause = kPause / 2;

/// The next message the client reads; fails the test when none comes.
I3Message next(I3Connection& client) {
  const std::optional<I3Message> message = client.read(kWaitBound);
  if (!message) throw std::runtime_error("no message came through the relay");
  return *message;
}

/// The fake window manager with the relay in front of its socket.
class TimingRelayTest : public ::testing::Test {
 protected:
  /// What the relay timed for this process; nothing timed gives an empty one.
  ClientTiming own_timing() const {
    const auto clients = relay.clients();
    const auto own = clients.find(::getpid());
    return own == clients.end() ? ClientTiming{} : own->second;
  }

  FakeWindowManager window_manager;
  TimingRelay relay{window_manager.socket_path() + ".relay", window_manager.socket_path()};
};

TEST_F(TimingRelayTest, PassesEveryByteUnchangedBothWays) {
  I3Connection client(relay.socket_path());
  // A command cut inside the magic and inside the length, each piece passed
  // on before the next is written; then a message too large to be held.
  const std::string command = frame(kRunCommand, "[con_id=7] split h");
  std::size_t start = 0;
  for (const std::size_t end : {std::size_t{3}, std::size_t{9}, command.size()}) {
    ASSERT_TRUE(client.write(command.substr(start, end - start)));
    ASSERT_TRUE(window_manager.wait_for_bytes(0, end));
    start = end;
  }
  const std::string large = frame(kGetTree, varied_bytes(kLargeSize, 1));
  const std::string last = frame(kRunCommand, "nop");
  ASSERT_TRUE(client.write(large + last));
  ASSERT_TRUE(window_manager.wait_for_bytes(0, command.size() + large.size() + last.size()));
  EXPECT_TRUE(window_manager.received_bytes(0) == command + large + last);
  // Both commands are found, the second only by following the large
  // message's length.
  EXPECT_EQ(own_timing().commands, 2u);

  const std::string reply = varied_bytes(kLargeSize, 2);
  window_manager.write(0, frame(kGetTree, reply) + frame(kWindowEvent, R"({"change":"focus"})"));
  // The client reads only once the relay has had to stop for room.
  std::this_thread::sleep_for(100ms);
  const I3Message first = next(client);
  EXPECT_EQ(first.type, kGetTree);
  EXPECT_TRUE(first.payload == reply);
  const I3Message second = next(client);
  EXPECT_EQ(second.type, kWindowEvent);
  EXPECT_EQ(second.payload, R"({"change":"focus"})");
}

TEST_F(TimingRelayTest, TimesTheFirstCommandAfterEachWindowEvent) {
  I3Connection events(relay.socket_path());
  I3Connection commands(relay.socket_path());
  events.send(MessageType::SUBSCRIBE, R"(["window"])");
  // A command before any event is counted, but not timed.
  commands.send(MessageType::RUN_COMMAND, "nop");
  const auto event_link = window_manager.wait_for_connection(kSubscribe);
  const auto command_link = window_manager.wait_for_connection(kRunCommand);
  ASSERT_TRUE(event_link && command_link);
  const std::string window_event = frame(kWindowEvent, R"({"change":"focus"})");

  window_manager.write(*event_link, window_event);
  next(events);
  std::this_thread::sleep_for(kPause);
  commands.send(MessageType::RUN_COMMAND, "[con_id=1] split h");
  // A second answer to the same event is not timed again.
  commands.send(MessageType::RUN_COMMAND, "[con_id=1] split h");
  // Nor is one after an event of another kind.
  window_manager.write(*event_link, frame(kWorkspaceEvent, R"({"change":"focus"})"));
  next(events);
  commands.send(MessageType::RUN_COMMAND, "[con_id=1] split v");
  // Two events before one command give one time.
  window_manager.write(*event_link, window_event + window_event);
  next(events);
  next(events);
  commands.send(MessageType::RUN_COMMAND, "[con_id=2] split v");
  ASSERT_TRUE(window_manager.wait_for_messages(*command_link, 5));

  const ClientTiming timing = own_timing();
  EXPECT_EQ(timing.commands, 5u);
  ASSERT_EQ(timing.latencies.size(), 2u);
  EXPECT_GE(timing.latencies[0], kLeastOfPause);
}

TEST_F(TimingRelayTest, SplitsEachTimeAtTheTreeRequestAndItsReply) {
  I3Connection events(relay.socket_path());
  I3Connection tree(relay.socket_path());
  I3Connection commands(relay.socket_path());
  events.send(MessageType::SUBSCRIBE, R"(["window"])");
  const auto event_link = window_manager.wait_for_connection(kSubscribe);
  ASSERT_TRUE(event_link);
  const auto answer = [&](bool fetch_tree) {
    window_manager.write(*event_link, frame(kWindowEvent, R"({"change":"focus"})"));
    next(events);
    if (fetch_tree) {
      std::this_thread::sleep_for(kPause);
      tree.send(MessageType::GET_TREE);
      // A second request before the command is not timed.
      tree.send(MessageType::GET_TREE);
      const auto tree_link = window_manager.wait_for_connection(kGetTree);
      ASSERT_TRUE(tree_link);
      std::this_thread::sleep_for(kPause);
      window_manager.write(*tree_link, frame(kGetTree, "{}") + frame(kGetTree, "{}"));
      next(tree);
      next(tree);
    }
    std::this_thread::sleep_for(kPause);
    commands.send(MessageType::RUN_COMMAND, "[con_id=1] split h");
  };
  answer(true);
  // The next event must not reach the relay before this command does: the
  // command would then count as the answer to that event.
  const auto command_link = window_manager.wait_for_connection(kRunCommand);
  ASSERT_TRUE(command_link);
  // An event answered without a tree is timed whole, but not split.
  answer(false);
  ASSERT_TRUE(window_manager.wait_for_messages(*command_link, 2));

  const ClientTiming timing = own_timing();
  ASSERT_EQ(timing.latencies.size(), 2u);
  ASSERT_EQ(timing.to_request.size(), 1u);
  ASSERT_EQ(timing.after_reply.size(), 1u);
  EXPECT_GE(timing.to_request[0], kLeastOfPause);
  EXPECT_GE(timing.after_reply[0], kLeastOfPause);
  // The window manager's part, between the two, took a pause as well.
  EXPECT_GE(timing.latencies[0] - timing.to_request[0] - timing.after_reply[0], kLeastOfPause);
}

TEST_F(TimingRelayTest, TimesAnEventFromWhenTheClientCouldTakeIt) {
  I3Connection client(relay.socket_path());
  client.send(MessageType::SUBSCRIBE, R"(["window"])");
  const auto link = window_manager.wait_for_connection(kSubscribe);
  ASSERT_TRUE(link);
  // The event waits behind a reply that the client is slow to read, which
  // fills the client's socket with some to spare, less than the relay holds:
  // the relay has the event at once, but can hand it over only as the client
  // reads.
  const std::size_t reply_size = socket_capacity() + 128 * 1024;
  window_manager.write(*link, frame(kGetTree, varied_bytes(reply_size, 3)) +
                                  frame(kWindowEvent, R"({"change":"focus"})"));
  constexpr auto kSlowness = 500ms;
  std::this_thread::sleep_for(kSlowness);
  next(client);
  next(client);
  client.send(MessageType::RUN_COMMAND, "[con_id=1] split h");
  ASSERT_TRUE(window_manager.wait_for_messages(*link, 2));

  const ClientTiming timing = own_timing();
  ASSERT_EQ(timing.latencies.size(), 1u);
  EXPECT_LT(timing.latencies[0], kSlowness);
}

TEST_F(TimingRelayTest, KeysTimingsByTheClientsProcess) {
  // The relay runs in this process: a command from another one must be
  // counted for that one. The child makes only async-signal-safe calls.
  const sockaddr_un address = brantwell::testing::unix_socket_address(relay.socket_path());
  const std::string command = frame(kRunCommand, "nop");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool sent =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::write(fd, command.data(), command.size()) == static_cast<ssize_t>(command.size());
    ::_exit(sent ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(window_manager.wait_for_connection(kRunCommand));

  const auto clients = relay.clients();
  ASSERT_EQ(clients.size(), 1u);
  EXPECT_EQ(clients.begin()->first, child);
  EXPECT_EQ(clients.begin()->second.commands, 1u);
}

TEST_F(TimingRelayTest, EndOfEitherSideReachesTheOther) {
  auto leaving = std::make_unique<I3Connection>(relay.socket_path());
  leaving->send(MessageType::SUBSCRIBE, "[]");
  const auto left = window_manager.wait_for_connection(kSubscribe);
  ASSERT_TRUE(left);
  leaving.reset();
  EXPECT_TRUE(window_manager.wait_for_end(*left));

  // What the window manager wrote before closing still reaches the client:
  // a reply that fills the client's socket and leaves some in the relay as
  // the relay reads the end of the stream.
  I3Connection staying(relay.socket_path());
  staying.send(MessageType::GET_VERSION);
  const auto closed = window_manager.wait_for_connection(wire_type(MessageType::GET_VERSION));
  ASSERT_TRUE(closed);
  const std::string reply = varied_bytes(socket_capacity() + 128 * 1024, 4);
  window_manager.write(*closed, frame(wire_type(MessageType::GET_VERSION), reply));
  ASSERT_TRUE(window_manager.close(*closed));
  EXPECT_TRUE(next(staying).payload == reply);
  EXPECT_THROW(staying.read(kWaitBound), std::runtime_error);
}

}  // namespace
}  // namespace brantwell::bench
