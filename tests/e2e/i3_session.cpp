#include "i3_session.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "text/utf8.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace brantwell::testing {

namespace {

constexpr std::chrono::seconds kWaitBound{10};
constexpr std::chrono::milliseconds kPollStep{10};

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

/// What i3's verbose log writes for each RUN_COMMAND message.
constexpr std::string_view kReceivedMarker = "IPC: received: *";

std::string read_file(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

/// `command` without a leading `[con_id=N] `; all of it when it has none.
std::string_view without_criteria(std::string_view command) {
  constexpr std::string_view kStart = "[con_id=";
  if (!command.starts_with(kStart)) return command;
  const std::size_t end = command.find("] ", kStart.size());
  if (end == std::string_view::npos || end == kStart.size() ||
      command.find_first_not_of("0123456789", kStart.size()) != end) {
    return command;
  }
  return command.substr(end + 2);
}

/// Whether `command` is one of the two splits alone.
bool is_split(std::string_view command) { return command == "split h" || command == "split v"; }

/// Whether a RUN_COMMAND reply reports success for every command in it.
bool all_succeeded(const std::string& reply) {
  simdjson::dom::parser parser;
  for (simdjson::dom::element result : parser.parse(reply).get_array()) {
    if (!result["success"].get_bool().value()) return false;
  }
  return true;
}

/// Whether the window event `payload` tells of a new window titled `title`.
bool is_new_window(const std::string& payload, const std::string& title) {
  simdjson::dom::parser parser;
  const simdjson::dom::element event = parser.parse(decode_utf8_lossy(payload));
  std::string_view name;
  return event["change"].get_string().value() == "new" &&
         !event["container"]["name"].get(name) && name == title;
}

}  // namespace

TemporaryDirectory::TemporaryDirectory() {
  char pattern[] = "/tmp/brantwell-e2e-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

I3Session::I3Session(const std::string& extra_config)
    : socket_path_(directory_.path() + "/i3.sock") {
  start_xvfb();
  client_environment_ = environment_with({"DISPLAY=" + display_}, {"I3SOCK"});
  start_i3(extra_config);
  events_ = std::make_unique<I3Connection>(socket_path_);
  events_->request(MessageType::SUBSCRIBE, R"(["window"])");
}

void I3Session::start_xvfb() {
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  try {
    xvfb_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24",
                                 "-nolisten", "tcp"},
        environment_with({}), directory_.path() + "/xvfb.log", pipe_ends[1]);
  } catch (...) {
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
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
    if (::read(pipe_ends[0], &byte, 1) != 1) break;
    number += byte;
  }
  ::close(pipe_ends[0]);
  if (number.empty() || number.back() != '\n') {
    throw std::runtime_error("Xvfb did not report a display: " +
                             read_file(directory_.path() + "/xvfb.log"));
  }
  number.pop_back();
  display_ = ":" + number;
}

void I3Session::start_i3(const std::string& extra_config) {
  const std::string config_path = directory_.path() + "/config";
  std::string config = kConfig;
  config.replace(config.find("{socket}"), 8, socket_path_);
  config += extra_config;
  std::ofstream(config_path) << config;
  i3_ = std::make_unique<ChildProcess>(std::vector<std::string>{"i3", "-V", "-c", config_path},
                                       client_environment_, directory_.path() + "/i3.log");
  const auto deadline = std::chrono::steady_clock::now() + kWaitBound;
  while (true) {
    if (!i3_->running()) throw std::runtime_error("i3 ended during start-up:\n" + i3_log());
    try {
      requests_ = std::make_unique<I3Connection>(socket_path_);
      requests_->request(MessageType::GET_VERSION);
      return;
    } catch (const std::runtime_error&) {
      requests_.reset();
      if (std::chrono::steady_clock::now() > deadline) {
        throw std::runtime_error("i3 did not answer on its socket:\n" + i3_log());
      }
      std::this_thread::sleep_for(kPollStep);
    }
  }
}

std::string I3Session::i3_log() const { return read_file(directory_.path() + "/i3.log"); }

void I3Session::run(const std::string& command) {
  const std::string reply = requests_->request(MessageType::RUN_COMMAND, command);
  if (!all_succeeded(reply)) throw std::runtime_error("i3 refused '" + command + "': " + reply);
}

void I3Session::run_at_once(const std::vector<std::string>& commands) {
  for (const std::string& command : commands) requests_->send(MessageType::RUN_COMMAND, command);
  for (const std::string& command : commands) {
    const std::optional<I3Message> reply = requests_->read(kWaitBound);
    if (!reply) throw std::runtime_error("i3 did not answer '" + command + "'");
    if (!all_succeeded(reply->payload)) {
      throw std::runtime_error("i3 refused '" + command + "': " + reply->payload);
    }
  }
}

void I3Session::send_final(const std::string& command) {
  I3Connection(socket_path_).send(MessageType::RUN_COMMAND, command);
}

Tree I3Session::tree() { return Tree(requests_->request(MessageType::GET_TREE)); }

std::uint64_t I3Session::open_window(const std::string& title, const std::string& geometry,
                                     const std::vector<std::string>& options) {
  std::vector<std::string> argv{"xlogo", "-bw", "0", "-geometry", geometry, "-title", title};
  argv.insert(argv.end(), options.begin(), options.end());
  clients_.push_back(std::make_unique<ChildProcess>(argv, client_environment_,
                                                    directory_.path() + "/clients.log"));
  const auto deadline = std::chrono::steady_clock::now() + kWaitBound;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    const std::optional<I3Message> event =
        left.count() > 0 ? events_->read(left) : std::nullopt;
    if (!event) throw std::runtime_error("i3 did not report the new window '" + title + "'");
    if (event->type == wire_type(EventKind::Window) && is_new_window(event->payload, title)) {
      simdjson::dom::parser parser;
      return id_of(parser.parse(decode_utf8_lossy(event->payload))["container"]);
    }
  }
}

void I3Session::discard_events() {
  while (events_->read(std::chrono::milliseconds(0))) {
  }
}

std::size_t I3Session::received_commands() const {
  std::size_t count = 0;
  std::istringstream log(i3_log());
  for (std::string line; std::getline(log, line);) {
    if (line.find(kReceivedMarker) != std::string::npos) ++count;
  }
  return count;
}

std::vector<std::string> I3Session::received_split_commands() const {
  std::vector<std::string> commands;
  std::istringstream log(i3_log());
  for (std::string line; std::getline(log, line);) {
    const std::size_t start = line.find(kReceivedMarker);
    if (start == std::string::npos || line.back() != '*') continue;
    std::string command = line.substr(start + kReceivedMarker.size());
    command.pop_back();
    if (is_split(without_criteria(command))) commands.push_back(command);
  }
  return commands;
}

std::vector<std::string> I3Session::split_commands() const {
  std::vector<std::string> splits;
  for (const std::string& command : received_split_commands()) {
    splits.emplace_back(without_criteria(command));
  }
  return splits;
}

std::vector<std::string> I3Session::wait_for_split_commands(std::size_t count) const {
  const auto deadline = std::chrono::steady_clock::now() + kWaitBound;
  std::vector<std::string> commands = split_commands();
  while (commands.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kPollStep);
    commands = split_commands();
  }
  return commands;
}

std::string aimed_split(std::uint64_t id, const std::string& split) {
  return "[con_id=" + std::to_string(id) + "] " + split;
}

}  // namespace brantwell::testing
