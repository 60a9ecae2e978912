// ipc_connection_test.cpp: tests of IpcConnection against the fake window manager: whole messages,
// stream faults, connect failures and a full backlog.
#include "ipc/ipc_connection.hpp"

#include <array>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <asio/io_context.hpp>

#include "fake_window_manager.hpp"
#include "ipc/file_descriptor.hpp"
#include "ipc/frame.hpp"
#include "ipc/socket_path.hpp"
#include "run_awaitable.hpp"
#include "scoped_variable.hpp"

namespace brantwell {
namespace {

using testing::FakeWindowManager;
using testing::frame;
using testing::run_awaitable;

// Runs IpcConnection over real Unix sockets, driving each coroutine to its end with run_awaitable
// on an io_context and comparing bytes and failure messages exactly. Most tests set I3SOCK to the
// path of a FakeWindowManager; those that read give it an answer to GET_TREE and a byte count at
// which its output is cut, connect, and send GET_TREE to set the answer off. The variable has to
// be set before the connect, which looks the path up anew. The backlog test uses a listener and an
// accepting thread of its own, because it decides when connections are accepted.
constexpr auto kGetTree = static_cast<std::uint32_t>(MessageType::GET_TREE);

/// A fake window manager with I3SOCK pointing at it.
class IpcConnectionTest : public ::testing::Test {
 protected:
  Result<IpcConnection> connect() {
    return run_awaitable(context_, IpcConnection::connect(context_.get_executor()));
  }
  Status send(IpcConnection& connection, MessageType type,
              std::optional<std::string_view> payload) {
    return run_awaitable(context_, connection.send_message(type, payload));
  }
  // Hands over a buffer without storage, so the payload gets new storage on each call and no
  // earlier message's bytes can be mistaken for this one's.
  Result<IpcMessage> read(IpcConnection& connection) {
    return run_awaitable(context_, connection.read_message(PaddedBytes()));
  }

  // The order of these members matters: socket_ takes its value from fake_, so fake_ must be built
  // first, and on destruction I3SOCK is dealt with before the fake it points at goes away.
  asio::io_context context_;
  FakeWindowManager fake_;
  testing::ScopedVariable socket_{"I3SOCK", fake_.socket_path()};
};

TEST_F(IpcConnectionTest, SendsWholeMessagesByteForByte) {
  Result<IpcConnection> connection = connect();
  ASSERT_TRUE(connection.ok()) << connection.failure().message();
  // Far more than the socket buffer holds, so that writes are partial.
  const std::string large(4 << 20, 'x');
  ASSERT_TRUE(send(*connection, MessageType::RUN_COMMAND, "split h").ok());
  ASSERT_TRUE(send(*connection, MessageType::GET_TREE, std::nullopt).ok());
  ASSERT_TRUE(send(*connection, MessageType::SEND_TICK, large).ok());

  // The types are written as 0 and 10 rather than through the enum, so a wrong number there would
  // show up. The sizes are 14 + 7, 14 + 0 and 14 + 4194304 bytes, 4194353 in all; a payload of
  // nullopt must still produce a full header.
  const std::string expected = frame(0, "split h") + frame(kGetTree) + frame(10, large);
  // A finished send only means that the kernel has taken the bytes, so the comparison has to wait
  // until the fake has read them.
  ASSERT_TRUE(fake_.wait_for_bytes(0, expected.size()));
  EXPECT_EQ(fake_.received_bytes(0), expected);
}

TEST_F(IpcConnectionTest, WritingToAClosedPeerIsTheSystemError) {
  Result<IpcConnection> connection = connect();
  ASSERT_TRUE(connection.ok()) << connection.failure().message();
  ASSERT_TRUE(send(*connection, MessageType::RUN_COMMAND, "split h").ok());
  // Makes sure the connection was accepted and its first message read before it is closed, so that
  // the second write is the one that meets a closed peer.
  ASSERT_TRUE(fake_.wait_for_messages(0, 1));
  ASSERT_TRUE(fake_.close(0));

  const Status sent = send(*connection, MessageType::RUN_COMMAND, "split v");
  ASSERT_FALSE(sent.ok());
  // Getting this far also shows that the write came back as EPIPE and that no SIGPIPE ended the
  // test process.
  EXPECT_EQ(sent.failure().message(), "Broken pipe (os error 32)");
}

struct ReadCase {
  const char* name;
  /// What the fake writes in answer to GET_TREE before it closes.
  std::string answer;
  /// The messages read, in order, before the failure below (none: nothing fails).
  std::vector<std::pair<std::uint32_t, std::string>> messages;
  // When this is null, no read follows the listed messages, so the end of the stream behind them
  // is not looked at.
  const char* failure;
};

/// A GET_TREE reply header that states `length` payload bytes.
std::string header_of_length(std::uint32_t length) {
  std::string header = frame(kGetTree);
  // The length lies right behind the six magic bytes, lowest byte first: 0x01020304 is stored as
  // 04 03 02 01.
  for (int i = 0; i < 4; ++i) header[6 + i] = static_cast<char>(length >> (8 * i));
  return header;
}

TEST(ReadMessage, FramesAndFaultsOfTheStream) {
  // The cuts count from the start of the 14-byte header: 10 bytes end inside it, while 17 bytes
  // leave 3 of the 5 payload bytes. Type 99 is neither a request type nor marked with the event
  // bit, and still has to come through as it is.
  const ReadCase cases[] = {
      {"one reply", frame(4, R"({"id":1})"), {{4, R"({"id":1})"}}, nullptr},
      {"type passed through unchanged",
       frame(wire_type(EventKind::Window), "{}") + frame(99, "x"),
       {{wire_type(EventKind::Window), "{}"}, {99, "x"}},
       nullptr},
      {"length 0: empty payload, next message read next",
       frame(4) + frame(1, "ab"),
       {{4, ""}, {1, "ab"}},
       nullptr},
      {"foreign magic", "i3-IPC" + frame(4).substr(6), {}, "Magic str not received"},
      {"end after 10 header bytes", frame(4, "{}").substr(0, 10), {}, "early eof"},
      {"end before any byte", "", {}, "early eof"},
      {"end inside the payload", frame(4, "12345").substr(0, 17), {}, "early eof"},
      {"end after a whole message", frame(4, "{}"), {{4, "{}"}}, "early eof"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    asio::io_context context;
    FakeWindowManager fake;
    testing::ScopedVariable socket("I3SOCK", fake.socket_path());
    fake.answer(kGetTree, c.answer);
    // Cutting at the answer's full length lets every byte through and then ends the stream, so a
    // read that wants more gets "early eof" instead of waiting for bytes that never come.
    fake.cut_output(kGetTree, c.answer.size());

    Result<IpcConnection> connection =
        run_awaitable(context, IpcConnection::connect(context.get_executor()));
    ASSERT_TRUE(connection.ok()) << connection.failure().message();
    ASSERT_TRUE(
        run_awaitable(context, connection->send_message(MessageType::GET_TREE, std::nullopt)).ok());
    // Messages are read back to back on one connection: a read that took a byte too many or too
    // few would make the next one fail on its magic.
    for (const auto& [type, payload] : c.messages) {
      Result<IpcMessage> message = run_awaitable(context, connection->read_message(PaddedBytes()));
      ASSERT_TRUE(message.ok()) << message.failure().message();
      EXPECT_EQ(message->message_type, type);
      EXPECT_EQ(message->payload.view(), payload);
    }
    if (c.failure != nullptr) {
      Result<IpcMessage> message = run_awaitable(context, connection->read_message(PaddedBytes()));
      ASSERT_FALSE(message.ok());
      EXPECT_EQ(message.failure().message(), c.failure);
    }
  }
}

// The largest length the header can state, with nothing behind it: either the
// memory cannot be had or the stream ends first; neither may abort.
TEST_F(IpcConnectionTest, AHugeStatedLengthFailsCleanly) {
  fake_.answer(kGetTree, header_of_length(0xFFFFFFFF));
  // Lets only the 14 header bytes out, so none of the 4294967295 stated payload bytes ever
  // arrives.
  fake_.cut_output(kGetTree, kIpcHeaderSize);
  Result<IpcConnection> connection = connect();
  ASSERT_TRUE(connection.ok()) << connection.failure().message();
  ASSERT_TRUE(send(*connection, MessageType::GET_TREE, std::nullopt).ok());

  const Result<IpcMessage> message = read(*connection);
  ASSERT_FALSE(message.ok());
  EXPECT_TRUE(message.failure().message() == "early eof" ||
              message.failure().message() == "Cannot allocate memory (os error 12)")
      << message.failure().message();
}

TEST_F(IpcConnectionTest, ReadSomeGivesWhatArrivedThenTheEnd) {
  // Three bytes without a header are enough here, since read_some passes bytes on without looking
  // for messages.
  fake_.answer(kGetTree, "abc");
  fake_.cut_output(kGetTree, 3);
  Result<IpcConnection> connection = connect();
  ASSERT_TRUE(connection.ok()) << connection.failure().message();
  ASSERT_TRUE(send(*connection, MessageType::GET_TREE, std::nullopt).ok());

  std::array<char, 16> buffer{};
  std::string got;
  while (true) {
    // The three bytes may come in one piece or several, so they are gathered until a count of 0
    // marks the end.
    Result<std::size_t> count = run_awaitable(context_, connection->read_some(buffer));
    ASSERT_TRUE(count.ok()) << count.failure().message();
    if (*count == 0) break;
    got.append(buffer.data(), *count);
  }
  EXPECT_EQ(got, "abc");
}

struct ConnectCase {
  const char* name;
  std::string path;
  /// The path as the failure's message shows it.
  std::string shown;
  /// The cause of the failure.
  const char* cause;
};

TEST(Connect, FailuresNameThePathWithTheReasonAsTheCause) {
  char pattern[] = "/tmp/brantwell-connect-XXXXXX";
  // mkdtemp writes the chosen name over the X's, which is why pattern is a writable array and is
  // copied only afterwards.
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string directory = pattern;
  const std::string not_a_socket = directory + "/plain-file";
  std::ofstream(not_a_socket) << "x";
  std::string closed_socket;
  {
    FakeWindowManager closed;
    closed_socket = closed.socket_path();
    ASSERT_TRUE(closed.close_all());
    const auto quoted = [](const std::string& path) { return '"' + path + '"'; };
    // One slash and 107 letters make 108 bytes. Linux's sun_path has 108 in all, and the closing
    // null needs one of them, so 107 is the longest path that fits.
    const std::string long_path = "/" + std::string(107, 'p');
    // Connections must be refused while the socket file still stands.
    const ConnectCase cases[] = {
        {"nothing at the path", directory + "/absent.sock", quoted(directory + "/absent.sock"),
         "No such file or directory (os error 2)"},
        {"a line feed and quotes in the path escaped", directory + "/a\n\"b\"",
         quoted(directory + "/a\\n\\\"b\\\""), "No such file or directory (os error 2)"},
        {"not a socket", not_a_socket, quoted(not_a_socket), "Connection refused (os error 111)"},
        {"nobody listening", closed_socket, quoted(closed_socket),
         "Connection refused (os error 111)"},
        {"empty path", "", R"("")", "Invalid argument (os error 22)"},
        {"108 bytes", long_path, quoted(long_path), "path must be shorter than SUN_LEN"},
    };
    for (const ConnectCase& c : cases) {
      SCOPED_TRACE(c.name);
      asio::io_context context;
      testing::ScopedVariable socket("I3SOCK", c.path);
      Result<IpcConnection> connection =
          run_awaitable(context, IpcConnection::connect(context.get_executor()));
      ASSERT_FALSE(connection.ok());
      // An empty I3SOCK counts as set too: the message still names it as the source and shows the
      // path as a pair of quotes.
      EXPECT_EQ(connection.failure().message(),
                "cannot connect to the window manager's socket " + c.shown + " (from I3SOCK)");
      ASSERT_NE(connection.failure().cause(), nullptr);
      EXPECT_EQ(connection.failure().cause()->message(), c.cause);
    }
  }
  // rmdir removes only an empty directory, so the plain file has to go first; the other paths used
  // in it were never created.
  unlink(not_a_socket.c_str());
  rmdir(directory.c_str());
}

// i3 listens with a backlog of 5, and at start-up several clients connect at
// once. A Unix socket whose backlog is full refuses a non-blocking connect
// with EAGAIN without starting it; the connection must wait for room instead.
TEST(Connect, WaitsForRoomInAFullBacklog) {
  char pattern[] = "/tmp/brantwell-backlog-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string directory = pattern;
  const std::string path = directory + "/ipc.sock";
  const Result<UnixAddress> address = make_unix_address(path);
  ASSERT_TRUE(address.ok());
  const auto* socket_address = reinterpret_cast<const sockaddr*>(&address->address);
  FileDescriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_EQ(::bind(listener.get(), socket_address, address->length), 0);
  // A backlog of 0 holds one connection that is not accepted yet.
  ASSERT_EQ(::listen(listener.get(), 0), 0);
  FileDescriptor earlier(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_EQ(::connect(earlier.get(), socket_address, address->length), 0);

  // The window manager gets round to accepting a while later; each accept
  // waits a bounded time, so that a connect that was never made fails the
  // test instead of hanging it.
  std::string received;
  std::thread window_manager([&] {
    // Gives the connect below time to meet the full backlog. Accepting at once could free the
    // place beforehand, and the test would pass without any waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto accept_one = [&] {
      pollfd ready{listener.get(), POLLIN, 0};
      const bool waiting = ::poll(&ready, 1, testing::kWaitBound.count()) == 1;
      // If the wait runs out, the descriptor is -1, which the read loop below takes as its sign
      // not to start.
      return FileDescriptor(waiting ? ::accept(listener.get(), nullptr, nullptr) : -1);
    };
    // Connections are accepted in the order they were made, so the first is the earlier one, and
    // taking it frees the place that ours is waiting for.
    const FileDescriptor first = accept_one();
    const FileDescriptor ours = accept_one();
    std::array<char, 64> buffer;
    // A stream may deliver the 14 bytes in pieces, so reading goes on until a whole header is
    // there, the peer closes or a read fails.
    while (ours.get() >= 0 && received.size() < kIpcHeaderSize) {
      const ssize_t count = ::read(ours.get(), buffer.data(), buffer.size());
      if (count <= 0) break;
      received.append(buffer.data(), static_cast<std::size_t>(count));
    }
  });

  Status sent = Failure("not connected");
  {
    // The connection lives only in this block: it is closed before the join, so a thread still
    // reading a message that was cut short sees the end of the stream and finishes.
    asio::io_context context;
    testing::ScopedVariable socket("I3SOCK", path);
    Result<IpcConnection> connection =
        run_awaitable(context, IpcConnection::connect(context.get_executor()));
    // A failed connect is stored instead of asserted on, because ASSERT returns from the test, and
    // destroying a thread that has not been joined ends the process.
    if (connection) {
      sent = run_awaitable(context, connection->send_message(MessageType::GET_TREE, std::nullopt));
    } else {
      sent = std::move(connection).failure();
    }
  }
  // The thread writes received without a lock, so it may be looked at only after this join.
  window_manager.join();
  EXPECT_TRUE(sent.ok()) << sent.failure().message();
  EXPECT_EQ(received, frame(kGetTree));

  unlink(path.c_str());
  rmdir(directory.c_str());
}

}  // namespace
}  // namespace brantwell
