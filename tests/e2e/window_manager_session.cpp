/*
 * Drives a window manager over its IPC socket for the end-to-end tests, and reads what a recorder
 * saw on a second socket in the same temporary directory. A derived session starts the process and
 * then calls connect, which must succeed before a command, tree, event or recorder call can work.
 * One connection then carries requests and their replies, another the subscribed events, which
 * open_window and reload consume in order of arrival. Waits poll or read against a deadline, and
 * the outcome of a timeout, an exception or a result, depends on the method.
 */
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

/// The split ("split h" or "split v") that `command` is, alone or after
/// criteria ("[...] split h"); nothing when it is no split.
std::optional<std::string_view> split_of(std::string_view command) {
  for (const std::string_view split : {"split h", "split v"}) {
    if (command == split) return split;
    if (!command.starts_with('[') || !command.ends_with(split)) continue;
    // What precedes the split must end the criteria directly: "[con_id=5 tiling] split h" leaves
    // "[con_id=5 tiling] " and matches, while "[con_id=5] focus, split h" leaves "[con_id=5]
    // focus, " and does not.
    if (command.substr(0, command.size() - split.size()).ends_with("] ")) return split;
  }
  return std::nullopt;
}

/// Whether a RUN_COMMAND reply reports success for every command in it.
bool all_succeeded(const std::string& reply) {
  simdjson::dom::parser parser;
  for (simdjson::dom::element result : parser.parse(reply).get_array()) {
    // A command line with commas, such as "floating enable, move position -100 -50", yields one
    // result per command, and a single failure fails the whole line.
    if (!result["success"].get_bool().value()) return false;
  }
  return true;
}

/// A window's container and, for an X window, the window's id.
struct OpenedWindow {
  std::uint64_t id;
  // Empty for a Wayland window, which has no X id.
  std::optional<std::uint64_t> x_window;
};

/// The container of the window event `payload` when it names a window titled
/// `title`: i3 names a window in its "new" event; sway's "new" event has no
/// name yet and a "title" event follows.
std::optional<OpenedWindow> window_titled(const std::string& payload, const std::string& title) {
  simdjson::dom::parser parser;
  // i3 copies X properties raw: the payload need not be UTF-8.
  const simdjson::dom::element event = parser.parse(decode_utf8_lossy(payload));
  const std::string_view change = event["change"].get_string().value();
  std::string_view name;
  // get returns an error code, so the negation means that a string was read; a null name, as in
  // sway's "new" event, is an error and leaves the event unmatched.
  if ((change == "new" || change == "title") && !event["container"]["name"].get(name) &&
      name == title) {
    std::uint64_t x_window = 0;
    if (event["container"]["window"].get(x_window)) {
      return OpenedWindow{id_of(event["container"]), std::nullopt};
    }
    return OpenedWindow{id_of(event["container"]), x_window};
  }
  return std::nullopt;
}
}  // namespace

// Builds the exact text that tests compare with recorded commands, for example "[con_id=12 tiling]
// split h" on sway. Elsewhere the window is named by its X id, which open_window stored, so a
// container that did not come from open_window throws. The "tiling" criterion keeps the split from
// matching a window that floats by then.
std::string WindowManagerSession::aimed_split(std::uint64_t id, const std::string& split) const {
  if (name() == "sway") return "[con_id=" + std::to_string(id) + " tiling] " + split;
  const auto window = x_windows_.find(id);
  if (window == x_windows_.end()) {
    throw std::runtime_error("no X window known for container " + std::to_string(id));
  }
  return "[id=" + std::to_string(window->second) + " tiling] " + split;
}

// Uses a connection of its own, so a late or lost reply cannot disturb the request connection. A
// refused connection and silence for the whole bound both give false.
bool WindowManagerSession::answers() const {
  try {
    I3Connection connection(window_manager_socket_);
    connection.send(MessageType::GET_VERSION, "");
    return connection.read(kWaitBound).has_value();
  } catch (const std::runtime_error&) {
    return false;
  }
}

// A file that cannot be opened reads as empty text, so an error message that quotes the log can
// still be built.
std::string read_text_file(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TemporaryDirectory::TemporaryDirectory() {
  // mkdtemp overwrites the X characters in place, so this must be a writable array.
  char pattern[] = "/tmp/brantwell-e2e-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
  // With an error code remove_all reports failure without throwing, which a destructor must not
  // do.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

WindowManagerSession::WindowManagerSession(std::string_view socket_name)
    : window_manager_socket_(directory_.path() + "/" + std::string(socket_name)),
      socket_path_(directory_.path() + "/recorder.sock") {}

WindowManagerSession::~WindowManagerSession() = default;

// Belongs in the derived constructor's body, once the process exists: name() is virtual and would
// not reach the override from the base constructor.
void WindowManagerSession::connect(ChildProcess& window_manager) {
  const auto deadline = std::chrono::steady_clock::now() + kWaitBound;
  while (true) {
    // Checked on each round, so a window manager that dies early is reported at once with its log,
    // not after the full bound.
    if (!window_manager.running()) {
      throw std::runtime_error(std::string(name()) + " ended during start-up:\n" + log());
    }
    try {
      requests_ = std::make_unique<I3Connection>(window_manager_socket_);
      // The socket can accept a connection before requests are served; only an answered request
      // ends the wait.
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
  // Events get their own connection because on a shared one they could arrive between a request
  // and its reply.
  events_ = std::make_unique<I3Connection>(window_manager_socket_);
  events_->request(MessageType::SUBSCRIBE, R"(["window","workspace"])");
  recorder_ = std::make_unique<IpcRecorder>(socket_path_, window_manager_socket_,
                                            directory_.path() + "/ipc-record",
                                            directory_.path() + "/ipc-recorder.log");
}

std::string WindowManagerSession::log() const { return read_text_file(log_path()); }

void WindowManagerSession::run(const std::string& command) {
  const std::string reply = requests_->request(MessageType::RUN_COMMAND, command);
  if (!all_succeeded(reply)) {
    throw std::runtime_error(std::string(name()) + " refused '" + command + "': " + reply);
  }
}

I3Message WindowManagerSession::next_event(std::chrono::steady_clock::time_point deadline,
                                           const std::string& awaited) {
  // Truncates to whole milliseconds, so with 0.4 ms left nothing is read and the wait counts as
  // expired.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  std::optional<I3Message> event = left.count() > 0 ? events_->read(left) : std::nullopt;
  if (!event) throw std::runtime_error(std::string(name()) + " did not report " + awaited);
  return std::move(*event);
}

void WindowManagerSession::reload() {
  run("reload");
  const auto deadline = std::chrono::steady_clock::now() + kWaitBound;
  while (true) {
    const I3Message event = next_event(deadline, "the reload");
    if (event.type != wire_type(EventKind::Workspace)) continue;
    simdjson::dom::parser parser;
    if (parser.parse(event.payload)["change"].get_string().value() == "reload") return;
  }
}

void WindowManagerSession::run_at_once(const std::vector<std::string>& commands) {
  // All commands go out before any reply is read, so they can queue up back to back; run would
  // wait for a reply after each. Replies come in the order sent, which lets the second loop pair
  // them with their commands.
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
  I3Connection connection(window_manager_socket_);
  connection.send(MessageType::RUN_COMMAND, command);
  // sway drops a client that has hung up before it has read its request, so
  // the connection stays open until the window manager closes it.
  try {
    // Replies are read but not checked, and a hang-up, which may surface as an exception, is an
    // expected end. Failing to connect or send still throws, as both happen before the try.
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
  // Set once for the whole wait, so unrelated events do not extend it.
  const auto deadline = std::chrono::steady_clock::now() + kWaitBound;
  while (true) {
    const I3Message event = next_event(deadline, "the new window '" + title + "'");
    if (event.type != wire_type(EventKind::Window)) continue;
    if (const auto opened = window_titled(event.payload, title)) {
      // Assignment replaces an older entry, which matters because i3 can give a new container the
      // id of a closed one.
      if (opened->x_window) x_windows_[opened->id] = *opened->x_window;
      return opened->id;
    }
  }
}

void WindowManagerSession::discard_events() {
  // A zero timeout takes only what has already arrived; an event still on its way stays for the
  // next reader.
  while (events_->read(std::chrono::milliseconds(0))) {
  }
}

std::vector<std::string> WindowManagerSession::received_commands() { return recorder_->commands(); }

std::vector<std::string> WindowManagerSession::received_split_commands() {
  std::vector<std::string> commands;
  for (const std::string& command : recorder_->commands()) {
    // Keeps the full text with its criteria, whereas split_commands reduces "[id=7 tiling] split
    // v" to "split v".
    if (split_of(command)) commands.push_back(command);
  }
  return commands;
}

std::vector<std::string> WindowManagerSession::split_commands() {
  std::vector<std::string> splits;
  for (const std::string& command : recorder_->commands()) {
    if (const auto split = split_of(command)) splits.emplace_back(*split);
  }
  return splits;
}

// Does not throw when time runs out: the result may then hold fewer than count splits, and it may
// hold more when extra ones arrived.
std::vector<std::string> WindowManagerSession::wait_for_split_commands(std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + kWaitBound;
  std::vector<std::string> commands = split_commands();
  while (commands.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kPollStep);
    commands = split_commands();
  }
  wait_until_answered(deadline);
  return commands;
}

bool WindowManagerSession::wait_for_focus_events(std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + kWaitBound;
  // Both counters are read anew on each round: with 3 focus events and 2 trees it goes on waiting,
  // and a further focus event raises the number of trees required.
  while (recorder_->focus_events() < count || recorder_->trees() < recorder_->focus_events()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(kPollStep);
  }
  return wait_until_answered(deadline);
}

// The relay records a command as it passes it on; the window manager has run
// it only once it has answered, and a tree read before that would not show it
// yet.
bool WindowManagerSession::wait_until_answered(std::chrono::steady_clock::time_point deadline) {
  while (recorder_->answered() < recorder_->commands().size()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(kPollStep);
  }
  return true;
}

std::string_view chosen_window_manager() {
  const char* chosen = std::getenv("BRANTWELL_WINDOW_MANAGER");
  // Only an unset variable falls back to i3; one that is set but empty is passed on and makes
  // start_window_manager_session throw.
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
