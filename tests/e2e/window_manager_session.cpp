#include "window_manager_session.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <unistd.h>

#include "i3_session.hpp"
#include "sway_session.hpp"
#include "text/utf8.hpp"

namespace brantwell::testing {

namespace {

constexpr std::chrono::seconds kWaitBound{10};
constexpr std::chrono::milliseconds kPollStep{10};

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

/// The container of the window event `payload` when it names a window titled
/// `title`: i3 names a window in its "new" event; sway's "new" event has no
/// name yet and a "title" event follows.
std::optional<std::uint64_t> window_titled(const std::string& payload, const std::string& title) {
  simdjson::dom::parser parser;
  // i3 copies X properties raw: the payload need not be UTF-8.
  const simdjson::dom::element event = parser.parse(decode_utf8_lossy(payload));
  const std::string_view change = event["change"].get_string().value();
  std::string_view name;
  if ((change == "new" || change == "title") && !event["container"]["name"].get(name) &&
      name == title) {
    return id_of(event["container"]);
  }
  return std::nullopt;
}
}  // namespace

std::string aimed_split(std::uint64_t id, const std::string& split) {
  return "[con_id=" + std::to_string(id) + "] " + split;
}

std::optional<std::string> quoted_at_end(std::string_view line, std::string_view opening,
                                         char closing) {
  const std::size_t start = line.find(opening);
  if (start == std::string_view::npos || !line.ends_with(closing)) return std::nullopt;
  line.remove_prefix(start + opening.size());
  line.remove_suffix(1);
  return std::string(line);
}

std::string read_text_file(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TemporaryDirectory::TemporaryDirectory() {
  char pattern[] = "/tmp/brantwell-e2e-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

WindowManagerSession::WindowManagerSession(std::string_view socket_name)
    : socket_path_(directory_.path() + "/" + std::string(socket_name)) {}

WindowManagerSession::~WindowManagerSession() = default;

void WindowManagerSession::connect(ChildProcess& window_manager) {
  const auto deadline = std::chrono::steady_clock::now() + kWaitBound;
  while (true) {
    if (!window_manager.running()) {
      throw std::runtime_error(std::string(name()) + " ended during start-up:\n" + log());
    }
    try {
      requests_ = std::make_unique<I3Connection>(socket_path_);
      requests_->request(MessageType::GET_VERSION);
      break;
    } catch (const std::runtime_error&) {
      requests_.reset();
      if (std::chrono::steady_clock::now() > deadline) {
        throw std::runtime_error(std::string(name()) + " did not answer on its socket:\n" + log());
      }
      std::this_thread::sleep_for(kPollStep);
    }
  }
  events_ = std::make_unique<I3Connection>(socket_path_);
  events_->request(MessageType::SUBSCRIBE, R"(["window"])");
}

std::string WindowManagerSession::log() const { return read_text_file(log_path()); }

void WindowManagerSession::run(const std::string& command) {
  const std::string reply = requests_->request(MessageType::RUN_COMMAND, command);
  if (!all_succeeded(reply)) {
    throw std::runtime_error(std::string(name()) + " refused '" + command + "': " + reply);
  }
}

void WindowManagerSession::run_at_once(const std::vector<std::string>& commands) {
  for (const std::string& command : commands) requests_->send(MessageType::RUN_COMMAND, command);
  for (const std::string& command : commands) {
    const std::optional<I3Message> reply = requests_->read(kWaitBound);
    if (!reply) throw std::runtime_error(std::string(name()) + " did not answer '" + command + "'");
    if (!all_succeeded(reply->payload)) {
      throw std::runtime_error(std::string(name()) + " refused '" + command +
                               "': " + reply->payload);
    }
  }
}

void WindowManagerSession::send_final(const std::string& command) {
  I3Connection connection(socket_path_);
  connection.send(MessageType::RUN_COMMAND, command);
  // sway drops a client that has hung up before it has read its request, so
  // the connection stays open until the window manager closes it.
  try {
    while (connection.read(kWaitBound)) {
    }
  } catch (const std::runtime_error&) {
  }
}

Tree WindowManagerSession::tree() { return Tree(requests_->request(MessageType::GET_TREE)); }

std::uint64_t WindowManagerSession::open_window(const std::string& title,
                                                const std::string& geometry,
                                                const std::vector<std::string>& options) {
  start_window(title, geometry, options);
  const auto deadline = std::chrono::steady_clock::now() + kWaitBound;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    const std::optional<I3Message> event = left.count() > 0 ? events_->read(left) : std::nullopt;
    if (!event) {
      throw std::runtime_error(std::string(name()) + " did not report the new window '" + title +
                               "'");
    }
    if (event->type != wire_type(EventKind::Window)) continue;
    if (const auto id = window_titled(event->payload, title)) return *id;
  }
}

void WindowManagerSession::discard_events() {
  while (events_->read(std::chrono::milliseconds(0))) {
  }
}

std::vector<std::string> WindowManagerSession::received_split_commands() const {
  std::vector<std::string> commands;
  for (std::string& command : received_commands()) {
    if (is_split(without_criteria(command))) commands.push_back(std::move(command));
  }
  return commands;
}

std::vector<std::string> WindowManagerSession::split_commands() const {
  std::vector<std::string> splits;
  for (const std::string& command : received_split_commands()) {
    splits.emplace_back(without_criteria(command));
  }
  return splits;
}

std::vector<std::string> WindowManagerSession::wait_for_split_commands(std::size_t count) const {
  const auto deadline = std::chrono::steady_clock::now() + kWaitBound;
  std::vector<std::string> commands = split_commands();
  while (commands.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kPollStep);
    commands = split_commands();
  }
  return commands;
}

std::string_view chosen_window_manager() {
  const char* chosen = std::getenv("BRANTWELL_WINDOW_MANAGER");
  return chosen != nullptr ? chosen : "i3";
}

std::unique_ptr<WindowManagerSession> start_window_manager_session() {
  const std::string_view name = chosen_window_manager();
  if (name == "i3") return std::make_unique<I3Session>();
  if (name == "sway") return std::make_unique<SwaySession>();
  throw std::runtime_error("BRANTWELL_WINDOW_MANAGER names no known window manager: " +
                           std::string(name));
}

}  // namespace brantwell::testing
