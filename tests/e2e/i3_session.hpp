#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "window_manager_session.hpp"

namespace brantwell::testing {

/// A private i3 on a headless X server: Xvfb on a free display, i3 with a
/// configuration and socket of its own (no bar, no borders, verbose log in a
/// file) and xlogo windows.
class I3Session : public WindowManagerSession {
 public:
  /// `extra_config` is appended to the configuration, e.g. a bar or gaps.
  explicit I3Session(const std::string& extra_config = "");

  std::string_view name() const override { return "i3"; }
  /// The X display, for example ":3".
  const std::string& display() const { return display_; }
  /// The process id of i3.
  pid_t i3_pid() const { return i3_->pid(); }
  /// Has `i3 --get-socketpath` answer with the recorder's socket, so that a
  /// program that asks i3 where its socket is finds the recorder.
  void point_discovery_at_recorder();
  /// Sets the urgency hint of the window in container `id`, as a program
  /// that wants attention does, and waits until i3 shows it as urgent.
  void set_urgent(std::uint64_t id);

 private:
  /// Starts Xvfb and reads the number of the display it chose.
  void start_xvfb();
  /// Writes the configuration and starts i3.
  void start_i3(const std::string& extra_config);
  void start_window(const std::string& title, const std::string& geometry,
                    const std::vector<std::string>& options) override;

  std::string display_;
  std::vector<std::string> client_environment_;
  // Ended in reverse order: the clients, then i3, then the X server.
  std::unique_ptr<ChildProcess> xvfb_;
  std::unique_ptr<ChildProcess> i3_;
  std::vector<std::unique_ptr<ChildProcess>> clients_;
};

}  // namespace brantwell::testing
