#include "sway_session.hpp"

#include <fstream>
#include <vector>

namespace brantwell::testing {

namespace {

/// sway's configuration: one 1920x1080 output, no borders keep window sizes
/// exact; no bar, no exec lines. XWayland starts with the first X client.
constexpr const char* kConfig =
    "output HEADLESS-1 resolution 1920x1080\n"
    "xwayland enable\n"
    "default_border none\n"
    "default_floating_border none\n"
    "focus_follows_mouse no\n"
    "mouse_warping none\n";

/// `text` quoted for sh, which runs the commands of sway's `exec`.
std::string shell_quoted(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace

SwaySession::SwaySession() : WindowManagerSession("sway-ipc.sock") {
  const std::string config_path = directory_.path() + "/config";
  std::ofstream(config_path) << kConfig;
  sway_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{BRANTWELL_SWAY_HEADLESS, directory_.path(), config_path, "-d"},
      environment_with({}), log_path());
  connect(*sway_);
}

// sway starts the window: it then runs as sway's user, with sway's
// WAYLAND_DISPLAY. It never draws anything, so it sleeps.
void SwaySession::start_window(const std::string& title, const std::string& geometry,
                               const std::vector<std::string>& options) {
  std::string command =
      "exec foot --title=" + shell_quoted(title) + " --window-size-pixels=" + geometry;
  for (const std::string& option : options) command += " " + shell_quoted(option);
  run(command + " sleep infinity");
}

}  // namespace brantwell::testing
