/*
 * These tests drive the fake window manager over real Unix sockets and check the guarantees that
 * other tests build on: connections found by their first message, answers in order, output cut at
 * a byte offset, back-pressure and shutdown. A small blocking client plays the program's part.
 * Responders and cuts are set before the client sends, and a wait on the fake comes before its
 * recorded state is inspected, since the fake works on a thread of its own.
 */
#include "fake_window_manager.hpp"

#include <cerrno>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace brantwell::testing {
namespace {

/// A plain blocking client of the fake.
class Client {
 public:
  explicit Client(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address is zeroed and the copy stops one byte short of the array, so the path stays
    // null-terminated.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~Client() { close(); }

  bool connected() const { return connected_; }
  void send(const std::string& bytes) {
    // MSG_NOSIGNAL turns a write to a closed peer into a failed assertion instead of a SIGPIPE
    // that would kill the test process. The assertion leaves only this function; the calling test
    // runs on.
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  /// Reads exactly `count` bytes, or fewer when the stream ends first.
  std::string receive(std::size_t count) {
    std::string bytes(count, '\0');
    std::size_t got = 0;
    // A stream socket may hand over fewer bytes than asked for, so one recv is not enough.
    while (got < count) {
      const ssize_t n = ::recv(fd_, bytes.data() + got, count - got, 0);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
  }
  /// True when the stream has ended, with nothing more to read.
  bool at_end() {
    char byte;
    // Blocks until a byte or the end arrives, and consumes the byte if there is one.
    return ::recv(fd_, &byte, 1, 0) == 0;
  }
  /// Writes `bytes` again and again without waiting, until the socket is full.
  std::size_t fill(const std::string& bytes) {
    std::size_t total = 0;
    while (true) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      // A full socket gives the bytes written so far, which may end partway through a copy of
      // `bytes`; any other error gives 0.
      if (n < 0) return errno == EAGAIN ? total : 0;
      total += static_cast<std::size_t>(n);
    }
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    // Clearing the descriptor lets the destructor run after an explicit close without closing it
    // twice.
    fd_ = -1;
  }

 private:
  int fd_;
  bool connected_ = false;
};

TEST(FakeWindowManager, ClassifiesConnectionsAndAnswersInOrder) {
  // Declared before the fake so that it outlives the fake's thread, which increments it through
  // the responder.
  int trees = 0;
  FakeWindowManager fake;
  fake.answer(kGetTree,
              [&trees](const ReceivedMessage&) { return "tree" + std::to_string(++trees); });
  fake.answer(kSubscribe, frame(kSubscribe, R"({"success":true})"));

  Client commands(fake.socket_path());
  Client events(fake.socket_path());
  Client tree(fake.socket_path());
  ASSERT_TRUE(commands.connected() && events.connected() && tree.connected());
  tree.send(frame(kGetTree));
  events.send(frame(kSubscribe, R"(["window"])"));
  // One send carries a whole 21-byte message (14 header, 7 payload) and the first 9 bytes of the
  // next, ending inside its header.
  commands.send(frame(kRunCommand, "split h") + frame(kRunCommand, "split v").substr(0, 9));

  const std::optional<std::size_t> event_connection = fake.wait_for_connection(kSubscribe);
  const std::optional<std::size_t> tree_connection = fake.wait_for_connection(kGetTree);
  const std::optional<std::size_t> command_connection = fake.wait_for_connection(kRunCommand);
  ASSERT_TRUE(event_connection && tree_connection && command_connection);
  EXPECT_EQ(fake.connection_count(), 3u);

  // An event written after the request was seen comes after its answer.
  fake.write(*event_connection, frame(kWindowEvent, "{}"));
  // The reply is 14 + 16 = 30 bytes and the event 14 + 2 = 16.
  EXPECT_EQ(events.receive(30 + 16),
            frame(kSubscribe, R"({"success":true})") + frame(kWindowEvent, "{}"));
  // The responder's bytes arrive as built, without a frame, hence 5 bytes.
  EXPECT_EQ(tree.receive(5), "tree1");
  tree.send(frame(kGetTree));
  EXPECT_EQ(tree.receive(5), "tree2");

  // Part of a message is recorded as bytes, not yet as a message.
  ASSERT_TRUE(fake.wait_for_bytes(*command_connection, 21 + 9));
  commands.send(frame(kRunCommand, "split v").substr(9));
  ASSERT_TRUE(fake.wait_for_messages(*command_connection, 2));
  const std::vector<ReceivedMessage> received = fake.received_messages(*command_connection);
  EXPECT_EQ(received[0].payload, "split h");
  EXPECT_EQ(received[1].payload, "split v");
  EXPECT_EQ(fake.received_bytes(*command_connection),
            frame(kRunCommand, "split h") + frame(kRunCommand, "split v"));

  commands.close();
  EXPECT_TRUE(fake.wait_for_end(*command_connection));
}

TEST(FakeWindowManager, CutsItsOutputAtTheChosenOffset) {
  // Each offset falls inside the 30-byte reply: 20, for example, lets through the header and 6
  // payload bytes.
  for (std::size_t offset :
       {std::size_t{0}, std::size_t{1}, kIpcHeaderSize - 1, kIpcHeaderSize, std::size_t{20}}) {
    SCOPED_TRACE(offset);
    FakeWindowManager fake;
    const std::string reply = frame(kSubscribe, R"({"success":true})");
    fake.answer(kSubscribe, reply);
    fake.cut_output(kSubscribe, offset);
    Client events(fake.socket_path());
    events.send(frame(kSubscribe, R"(["window"])"));
    const std::optional<std::size_t> connection = fake.wait_for_connection(kSubscribe);
    ASSERT_TRUE(connection);
    // What is written later counts towards the same offset.
    fake.write(*connection, frame(kWindowEvent, "{}"));
    EXPECT_EQ(events.receive(offset), (reply + frame(kWindowEvent, "{}")).substr(0, offset));
    // With offset 0 the receive above returns at once, so this check alone shows the cut.
    EXPECT_TRUE(events.at_end());
  }
}

TEST(FakeWindowManager, AConnectionThatIsNotReadBacksUp) {
  FakeWindowManager fake;
  Client client(fake.socket_path());
  client.send(frame(kRunCommand, "split h"));
  // The first message must be taken in before reading stops, or the final count of 1 would not
  // hold.
  ASSERT_TRUE(fake.wait_for_messages(0, 1));
  fake.stop_reading(0);

  EXPECT_GT(client.fill(frame(kRunCommand, "split v")), 0u);
  // Nothing has drained the socket since the first fill, so not one more byte fits.
  EXPECT_EQ(client.fill(frame(kRunCommand, "split v")), 0u);
  // The peer's end is still seen while nothing is read.
  client.close();
  EXPECT_TRUE(fake.wait_for_end(0));
  EXPECT_EQ(fake.received_messages(0).size(), 1u);
}

TEST(FakeWindowManager, CloseAllRefusesNewConnections) {
  FakeWindowManager fake;
  Client early(fake.socket_path());
  early.send(frame(kGetTree));
  // Makes sure the connection has been accepted before the fake shuts down.
  ASSERT_TRUE(fake.wait_for_messages(0, 1));
  ASSERT_TRUE(fake.close_all());
  // No answer is set for this type, so the end is the first thing the client reads.
  EXPECT_TRUE(early.at_end());
  EXPECT_FALSE(Client(fake.socket_path()).connected());
}

}  // namespace
}  // namespace brantwell::testing
