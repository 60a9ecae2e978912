#include "sway_session.hpp"

#include <fstream>
#include <sstream>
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

/// What sway's debug log writes as it takes a message off a client's socket,
/// for each criterion of the message's commands, and for each command it
/// runs, quoted and without the criteria.
constexpr std::string_view kReadableStart = "] Client ";
constexpr std::string_view kReadableEnd = " readable";
constexpr std::string_view kCriterionMarker = "Found pair: ";
constexpr std::string_view kHandlingMarker = "Handling command '";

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

// sway logs neither the payload nor the criteria as written, so each message
// is put together again from its criteria and commands: "[con_id=5] split
// h", or "split h, layout tabbed" for two commands without criteria.
std::vector<std::string> SwaySession::received_commands() const {
  std::vector<std::string> messages;
  std::vector<std::string> criteria;
  std::vector<std::string> commands;
  const auto end_message = [&] {
    if (commands.empty()) return;
    std::string message;
    for (const std::string& criterion : criteria)
      message += (message.empty() ? "[" : " ") + criterion;
    if (!message.empty()) message += "] ";
    for (std::size_t i = 0; i < commands.size(); ++i) message += (i == 0 ? "" : ", ") + commands[i];
    messages.push_back(std::move(message));
    criteria.clear();
    commands.clear();
  };
  std::istringstream lines(log());
  for (std::string line; std::getline(lines, line);) {
    if (line.find(kReadableStart) != std::string::npos && line.ends_with(kReadableEnd)) {
      end_message();
      criteria.clear();
    } else if (const std::size_t at = line.find(kCriterionMarker); at != std::string::npos) {
      criteria.push_back(line.substr(at + kCriterionMarker.size()));
    } else if (auto command = quoted_at_end(line, kHandlingMarker, '\'')) {
      commands.push_back(std::move(*command));
    }
  }
  end_message();
  return messages;
}

}  // namespace brantwell::testing
