#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "i3_connection.hpp"
#include "tree.hpp"

namespace brantwell::testing {

/// A fresh directory under /tmp, removed with everything in it at the end.
class TemporaryDirectory {
 public:
  TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  ~TemporaryDirectory();

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

/// A private headless i3 on a 1920x1080 screen: Xvfb on a free display, i3
/// with a configuration and socket of its own (no bar, no borders, verbose
/// log in a file), a connection for the test's requests, one subscribed to
/// window events, and the X clients the test opens. Starting waits, within a
/// bound, until i3 answers; everything is ended when the session is destroyed.
/// Failures throw, with i3's log in the message where it helps.
class I3Session {
 public:
  /// `extra_config` is appended to the configuration, e.g. a bar or gaps.
  explicit I3Session(const std::string& extra_config = "");

  /// The X display, for example ":3".
  const std::string& display() const { return display_; }
  /// A directory for the test's own files, removed with the session.
  const std::string& directory() const { return directory_.path(); }
  /// The path of i3's IPC socket.
  const std::string& socket_path() const { return socket_path_; }
  /// The process id of i3.
  pid_t i3_pid() const { return i3_->pid(); }

  /// Runs an i3 command; throws when i3 reports that it failed.
  void run(const std::string& command);
  /// Writes `commands` one right after the other, as separate messages,
  /// before reading any reply, so that i3 runs each as soon as it is done with
  /// the one before; throws when i3 reports that one failed.
  void run_at_once(const std::vector<std::string>& commands);
  /// Sends a command that ends this i3 process (`exit`, `restart`) on a
  /// connection of its own, without waiting for a reply.
  void send_final(const std::string& command);
  /// The current container tree.
  Tree tree();

  /// Opens an xlogo window titled `title`, sized `geometry` where it floats,
  /// with xlogo's further `options`, and waits until i3 manages it. i3
  /// focuses it. Gives its container's id.
  std::uint64_t open_window(const std::string& title, const std::string& geometry = "300x200",
                            const std::vector<std::string>& options = {});

  /// Reads and drops the window events that have come so far on the
  /// session's own subscription, so that it never backs up in i3.
  void discard_events();

  /// How many RUN_COMMAND messages i3 has received so far, from any client.
  std::size_t received_commands() const;
  /// The split commands i3 has received so far, in order, from i3's log,
  /// exactly as sent: "[con_id=N] split h" or "[con_id=N] split v", or one of
  /// the two splits alone. The test's own commands never take this form.
  std::vector<std::string> received_split_commands() const;
  /// The same with the criteria left out: "split h" or "split v" each.
  std::vector<std::string> split_commands() const;
  /// Waits at most 10 s until i3 has received `count` split commands; gives
  /// all it has received by then, with the criteria left out.
  std::vector<std::string> wait_for_split_commands(std::size_t count) const;

 private:
  /// Starts Xvfb and reads the number of the display it chose.
  void start_xvfb();
  /// Writes the configuration, starts i3 and waits until it answers.
  void start_i3(const std::string& extra_config);
  /// i3's log so far.
  std::string i3_log() const;

  TemporaryDirectory directory_;
  std::string display_;
  std::string socket_path_;
  std::vector<std::string> client_environment_;
  std::unique_ptr<ChildProcess> xvfb_;
  std::unique_ptr<ChildProcess> i3_;
  std::unique_ptr<I3Connection> requests_;
  std::unique_ptr<I3Connection> events_;
  std::vector<std::unique_ptr<ChildProcess>> clients_;
};

/// The split `split` ("split h" or "split v") aimed at the container `id`,
/// as brantwell sends it.
std::string aimed_split(std::uint64_t id, const std::string& split);

}  // namespace brantwell::testing
