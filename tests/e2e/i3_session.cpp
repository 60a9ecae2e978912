/*
 * Brings up a headless desktop in steps that build on each other: Xvfb picks a display and reports
 * its number through a pipe, that number goes into the environment of i3 and the X clients, and i3
 * starts with a generated configuration. Only then is the i3 process handed to connect(). Windows,
 * urgency hints and the root window property are made by small X programs run as child processes.
 * Waits for their effects poll against a deadline and throw when it passes.
 */
#include "i3_session.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace brantwell::testing {

namespace {

constexpr std::chrono::seconds kWaitBound{10};

/// i3's configuration: the first line keeps it from being taken for the old
/// format; no borders keep window sizes exact; no bar, no exec lines.
constexpr const char* kConfig =
    "# i3 config file (v4)\n"
    "ipc-socket {socket}\n"
    "default_border none\n"
    "default_floating_border none\n"
    "focus_follows_mouse no\n"
    "mouse_warping none\n"
    "font fixed\n";

}  // namespace

I3Session::I3Session(const std::string& extra_config) : WindowManagerSession("i3.sock") {
  start_xvfb();
  // Needs display_, so Xvfb must have reported by now. Dropping the socket variables keeps i3 and
  // the clients from being pointed at a window manager that the tests themselves run under.
  client_environment_ = environment_with({"DISPLAY=" + display_}, {"I3SOCK", "SWAYSOCK"});
  start_i3(extra_config);
  connect(*i3_);
}

void I3Session::start_xvfb() {
  int pipe_ends[2];
  // Close-on-exec keeps both ends out of the children; Xvfb gets the write end only through the
  // copy made as descriptor 3.
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  try {
    xvfb_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24",
                                 "-nolisten", "tcp"},
        environment_with({}), directory_.path() + "/xvfb.log", pipe_ends[1]);
  } catch (...) {
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    // The pipe ends are bare descriptors without an owner, so they are closed by hand before the
    // error goes on.
    throw;
  }
  ::close(pipe_ends[1]);
  // Xvfb writes the number and a line feed once it accepts clients.
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + kWaitBound;
  while (number.empty() || number.back() != '\n') {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd polled{pipe_ends[0], POLLIN, 0};
    if (::poll(&polled, 1, static_cast<int>(std::max<long long>(left.count(), 0))) <= 0) break;
    char byte;
    // With this process's write end closed, read() returns 0 when Xvfb exits, so a failed start
    // ends the loop without using up the bound.
    if (::read(pipe_ends[0], &byte, 1) != 1) break;
    number += byte;
  }
  ::close(pipe_ends[0]);
  // Digits without the line feed are refused as well, since "1" could be the beginning of "12".
  if (number.empty() || number.back() != '\n') {
    throw std::runtime_error("Xvfb did not report a display: " +
                             read_text_file(directory_.path() + "/xvfb.log"));
  }
  // "3\n" becomes "3" here and ":3" as the display name.
  number.pop_back();
  display_ = ":" + number;
}

void I3Session::start_i3(const std::string& extra_config) {
  const std::string config_path = directory_.path() + "/config";
  std::string config = kConfig;
  // 8 is the length of "{socket}".
  config.replace(config.find("{socket}"), 8, window_manager_socket());
  config += extra_config;
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before i3 reads it.
  std::ofstream(config_path) << config;
  i3_ = std::make_unique<ChildProcess>(std::vector<std::string>{"i3", "-V", "-c", config_path},
                                       client_environment_, log_path());
}

void I3Session::start_window(const std::string& title, const std::string& geometry,
                             const std::vector<std::string>& options) {
  std::vector<std::string> argv{"xlogo", "-bw", "0", "-geometry", geometry, "-title", title};
  argv.insert(argv.end(), options.begin(), options.end());
  clients_.push_back(std::make_unique<ChildProcess>(argv, client_environment_,
                                                    directory_.path() + "/clients.log"));
}

void I3Session::set_urgent(std::uint64_t id) {
  // `id` names i3's container, while xdotool needs the X window id, which the tree holds under
  // "window".
  const std::string window = std::to_string(tree().node(id)["window"].get_uint64().value());
  // Must stay alive through the wait below: its destructor would terminate xdotool, perhaps before
  // the hint is set.
  ChildProcess xdotool({"xdotool", "set_window", "--urgency", "1", window}, client_environment_,
                       directory_.path() + "/clients.log");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!tree().node(id)["urgent"].get_bool().value()) {
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("i3 did not show the window as urgent");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// `i3 --get-socketpath` reads the root window's I3_SOCKET_PATH, which i3
// sets to its own socket.
void I3Session::point_discovery_at_recorder() {
  ChildProcess xprop(
      {"xprop", "-root", "-f", "I3_SOCKET_PATH", "8u", "-set", "I3_SOCKET_PATH", socket_path()},
      client_environment_, directory_.path() + "/clients.log");
  const auto deadline = std::chrono::steady_clock::now() + kWaitBound;
  // Waits for the exit because leaving the function destroys xprop, which would cut it off before
  // it has set the property.
  while (xprop.running()) {
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("xprop did not set i3's socket path");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace brantwell::testing
