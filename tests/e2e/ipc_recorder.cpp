/*
 * Runs the relay as a child process and turns the lines it appends to its record file into a list
 * of commands and three running counts. Each query first calls read_new_lines, which hands the
 * whole lines past read_ to recorded_commands and adds the result to the totals, so a caller can
 * poll a query until it reaches the number it waits for. Nothing here locks, so one thread at a
 * time may query a recorder.
 */
#include "ipc_recorder.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <simdjson.h>

#include "ipc/protocol.hpp"
#include "text/utf8.hpp"
#include "window_manager_session.hpp"

namespace brantwell::testing {

namespace {

constexpr std::chrono::seconds kStartBound{10};
constexpr std::chrono::milliseconds kPollStep{10};

/// The value of the hex digit `digit`.
int hex_value(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  // Upper-case digits end up here too.
  throw std::runtime_error(std::string("the record holds a payload that is not hex: '") + digit +
                           "'");
}

/// The bytes that the hex digits `hex` stand for.
std::string from_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) throw std::runtime_error("the record holds an odd count of hex digits");
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    // For example, "5b" gives 5 * 16 + 11 = 91, the byte '['.
    bytes += static_cast<char>(hex_value(hex[i]) * 16 + hex_value(hex[i + 1]));
  }
  return bytes;
}

/// Whether `payload`, a window event's, has the change "focus". i3 copies X
/// properties raw: the payload need not be UTF-8.
bool is_focus(const std::string& payload) {
  simdjson::dom::parser parser;
  std::string_view change;
  // A parse error, a missing "change" or one that is not a string makes get() report an error, so
  // the event counts as no focus instead of throwing.
  return !parser.parse(decode_utf8_lossy(payload))["change"].get(change) && change == "focus";
}

}  // namespace

RecordedCommands recorded_commands(std::string_view record) {
  RecordedCommands commands;
  simdjson::dom::parser parser;
  // An unfinished last line has no newline to find, so it is never parsed.
  for (std::size_t end; (end = record.find('\n')) != std::string_view::npos;
       record.remove_prefix(end + 1)) {
    const simdjson::dom::element entry = parser.parse(record.data(), end);
    std::string_view from;
    if (entry["kind"].get_string().value() != "message" || entry["from"].get(from)) continue;
    const std::uint64_t type = entry["type"].get_uint64().value();
    const bool from_client = from == "client";
    if (type == wire_type(MessageType::RUN_COMMAND)) {
      if (from_client) {
        commands.sent.push_back(from_hex(entry["payload"].get_string().value()));
      } else {
        ++commands.answered;
      }
    } else if (from_client) {
      // A client's GET_TREE request carries the same type number as its reply, so client messages
      // must be dropped before trees are counted.
      continue;
    } else if (type == wire_type(MessageType::GET_TREE)) {
      ++commands.trees;
    } else if (type == wire_type(EventKind::Window) &&
               is_focus(from_hex(entry["payload"].get_string().value()))) {
      ++commands.focus_events;
    }
  }
  return commands;
}

IpcRecorder::IpcRecorder(const std::string& socket_path, const std::string& window_manager_socket,
                         std::string record_path, const std::string& log_path)
    : process_({BRANTWELL_IPC_RECORDER, socket_path, window_manager_socket, record_path},
               environment_with({}), log_path),
      record_path_(std::move(record_path)) {
  // The relay's socket appears once it listens.
  const auto deadline = std::chrono::steady_clock::now() + kStartBound;
  // The path must not exist beforehand, or the wait would end before the relay listens.
  while (!std::filesystem::exists(socket_path)) {
    if (!process_.running() || std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("the IPC recorder did not start: " + read_text_file(log_path));
    }
    std::this_thread::sleep_for(kPollStep);
  }
}

const std::vector<std::string>& IpcRecorder::commands() {
  read_new_lines();
  return commands_;
}

std::size_t IpcRecorder::answered() {
  read_new_lines();
  return answered_;
}

std::size_t IpcRecorder::focus_events() {
  read_new_lines();
  return focus_events_;
}

std::size_t IpcRecorder::trees() {
  read_new_lines();
  return trees_;
}

void IpcRecorder::read_new_lines() {
  std::ifstream file(record_path_, std::ios::binary);
  file.seekg(static_cast<std::streamoff>(read_));
  std::ostringstream added;
  added << file.rdbuf();
  const std::string text = added.str();
  // rfind gives npos when there is no newline, and adding 1 wraps it to 0.
  const std::size_t whole = text.rfind('\n') + 1;  // 0 when no line has ended yet
  // Parsing comes before any total changes: if a line throws, read_ stays put and the next query
  // meets the same line again.
  RecordedCommands added_commands = recorded_commands(std::string_view(text).substr(0, whole));
  for (std::string& command : added_commands.sent) commands_.push_back(std::move(command));
  answered_ += added_commands.answered;
  focus_events_ += added_commands.focus_events;
  trees_ += added_commands.trees;
  // With "a\nbc" read, whole is 2, so "bc" is read again once its line has ended.
  read_ += whole;
}

}  // namespace brantwell::testing
