#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "child_process.hpp"

namespace brantwell::testing {

/// What a stretch of the record tells about commands and the focus events
/// that clients decide them for.
struct RecordedCommands {
  /// The RUN_COMMAND payloads that clients sent, in the order recorded.
  std::vector<std::string> sent;
  /// How many RUN_COMMAND replies the window manager sent: it answers a
  /// command once it has run it.
  std::size_t answered = 0;
  /// How many window events with the change "focus" it sent.
  std::size_t focus_events = 0;
  /// How many GET_TREE replies it sent.
  std::size_t trees = 0;
};

/// The commands in `record`: whole lines of the record that
/// scripts/lib/ipc_recorder.py writes. Throws on a line that is not such a
/// record.
RecordedCommands recorded_commands(std::string_view record);

/// The recording relay (scripts/lib/ipc_recorder.py) run between the window
/// manager and brantwell, which is given the relay's socket: every byte goes
/// through unchanged, every message is recorded. The relay ends with the object.
class IpcRecorder {
 public:
  /// Starts the relay listening at `socket_path`, connecting its clients to
  /// `window_manager_socket`, recording into `record_path` and writing its own
  /// output to `log_path`; waits, within a bound, until it listens.
  IpcRecorder(const std::string& socket_path, const std::string& window_manager_socket,
              std::string record_path, const std::string& log_path);

  pid_t pid() const { return process_.pid(); }
  /// Every RUN_COMMAND payload that a client sent so far, in the order the
  /// relay took them in, across connections.
  const std::vector<std::string>& commands();
  /// How many of those the window manager has answered, and so run, so far.
  std::size_t answered();
  /// How many focus events the window manager has sent to clients so far.
  std::size_t focus_events();
  /// How many trees it has sent to clients so far.
  std::size_t trees();

 private:
  ChildProcess process_;
  std::string record_path_;
  /// How much of the record file has been read: whole lines only.
  std::size_t read_ = 0;
  std::vector<std::string> commands_;
  std::size_t answered_ = 0;
  std::size_t focus_events_ = 0;
  std::size_t trees_ = 0;

  /// Takes in the lines added to the record since the last call.
  void read_new_lines();
};

}  // namespace brantwell::testing
