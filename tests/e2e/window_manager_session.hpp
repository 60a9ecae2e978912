#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.hpp"
#include "i3_connection.hpp"
#include "ipc_recorder.hpp"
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

/// A private headless window manager that speaks the i3 IPC protocol, on a
/// 1920x1080 output without borders, with a connection for the test's
/// requests, one subscribed to window and workspace events, the windows the
/// test opens, and the IPC recorder in front of its socket for brantwell, so
/// that the test sees every command brantwell sends. Starting waits, within a bound,
/// until both answer; everything is ended when the session is destroyed.
/// Failures throw, with the window manager's log in the message where it
/// helps.
class WindowManagerSession {
 public:
  WindowManagerSession(const WindowManagerSession&) = delete;
  WindowManagerSession& operator=(const WindowManagerSession&) = delete;
  virtual ~WindowManagerSession();

  /// "i3" or "sway".
  virtual std::string_view name() const = 0;
  /// The IPC socket that brantwell is given: the recorder's, which leads to
  /// the window manager's own.
  const std::string& socket_path() const { return socket_path_; }
  /// The window manager's own IPC socket, which it removes as it exits.
  const std::string& window_manager_socket() const { return window_manager_socket_; }
  /// The process id of the IPC recorder.
  pid_t recorder_pid() const { return recorder_->pid(); }
  /// A directory for the test's own files, removed with the session.
  const std::string& directory() const { return directory_.path(); }

  /// Runs a command; throws when the window manager reports that it failed.
  void run(const std::string& command);
  /// Reloads the window manager's configuration and waits until it has been
  /// applied, which both window managers report with a workspace event
  /// "reload": sway answers the command first and reloads afterwards.
  void reload();
  /// Writes `commands` one right after the other, as separate messages,
  /// before reading any reply, so that the window manager runs each as soon
  /// as it is done with the one before; throws when it reports that one failed.
  void run_at_once(const std::vector<std::string>& commands);
  /// Sends a command that ends the window manager (`exit`, `restart`) on a
  /// connection of its own and waits, within a bound, until the window
  /// manager closes that connection.
  void send_final(const std::string& command);
  /// The current container tree.
  Tree tree();

  /// Opens a window titled `title`, sized `geometry` ("WxH") where it floats,
  /// its client given the further `options` (xlogo's on i3, foot's on sway),
  /// and waits until the window manager manages it under that title; it then
  /// has the focus. Gives its container's id.
  std::uint64_t open_window(const std::string& title, const std::string& geometry = "300x200",
                            const std::vector<std::string>& options = {});

  /// The split `split` ("split h" or "split v") as brantwell aims it at the
  /// window that open_window() gave the container `id`: by container id on
  /// sway, by X window id on i3, for a tiled container either way.
  std::string aimed_split(std::uint64_t id, const std::string& split) const;

  /// Whether the window manager answers a request on a connection of its
  /// own within 10 s: false once it has ended, or hangs after a crash.
  bool answers() const;

  /// Reads and drops the window and workspace events that have come so far on the
  /// session's own subscription, so that it never backs up in the window manager.
  void discard_events();

  /// Every RUN_COMMAND payload that brantwell (any client of the recorder)
  /// has sent so far, in the order the recorder passed them on. The test's
  /// own requests go to the window manager directly and are not among them.
  std::vector<std::string> received_commands();
  /// The split commands among them, exactly as sent: a split ("split h" or
  /// "split v") after criteria, as brantwell aims it ("[con_id=N] split h"),
  /// or a split alone.
  std::vector<std::string> received_split_commands();
  /// The same with the criteria left out: "split h" or "split v" each.
  std::vector<std::string> split_commands();
  /// Waits at most 10 s until `count` split commands have been received and
  /// every command received has been run (answered); gives all received by
  /// then, with the criteria left out.
  std::vector<std::string> wait_for_split_commands(std::size_t count);
  /// Waits at most 10 s until `count` focus events have been passed on to
  /// brantwell (any client of the recorder), it has fetched a tree for each,
  /// as it does for every one before it decides, and every command received
  /// by then has been run (answered); gives whether all that came about.
  bool wait_for_focus_events(std::size_t count);

 protected:
  /// The session's files go into `directory_`; the window manager's socket
  /// will be the file `socket_name` there.
  explicit WindowManagerSession(std::string_view socket_name);

  /// Waits until `window_manager` answers on its socket, subscribes, and
  /// starts the recorder in front of that socket.
  void connect(ChildProcess& window_manager);
  /// The window manager's log so far.
  std::string log() const;
  /// The path of the window manager's log file.
  std::string log_path() const { return directory_.path() + "/" + std::string(name()) + ".log"; }

  TemporaryDirectory directory_;

 private:
  /// The next message on the session's own subscription; throws, naming
  /// `awaited`, when none has come by `deadline`.
  I3Message next_event(std::chrono::steady_clock::time_point deadline, const std::string& awaited);
  /// Waits until `deadline` at most for the window manager to answer every
  /// command received so far; gives whether it did.
  bool wait_until_answered(std::chrono::steady_clock::time_point deadline);
  /// Starts the client of a window titled `title`, sized `geometry` where it
  /// floats, with the further `options`.
  virtual void start_window(const std::string& title, const std::string& geometry,
                            const std::vector<std::string>& options) = 0;

  std::string window_manager_socket_;
  std::string socket_path_;
  std::unique_ptr<IpcRecorder> recorder_;
  std::unique_ptr<I3Connection> requests_;
  std::unique_ptr<I3Connection> events_;
  /// The X window id of each container that open_window() gave, on i3.
  std::map<std::uint64_t, std::uint64_t> x_windows_;
};

/// The contents of the file at `path`; empty when it cannot be read.
std::string read_text_file(const std::string& path);

/// The window manager that BRANTWELL_WINDOW_MANAGER names: "i3" when it is
/// unset, otherwise its value.
std::string_view chosen_window_manager();

/// A session of the chosen window manager, i3 or sway.
std::unique_ptr<WindowManagerSession> start_window_manager_session();

}  // namespace brantwell::testing
