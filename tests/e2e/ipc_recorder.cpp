/*
 * Runs a relay between a client and the window manager, and turns the record it writes, one JSON
 * object per line, into the commands sent and a count of the answers. recorded_commands() does the
 * parsing and keeps no state. read_new_lines() feeds it the whole lines added since the last call
 * and adds the results to commands_ and answered_, with read_ marking how far it got. Both
 * accessors refresh first, so polling them follows the record as it grows.
 */
#include "ipc_recorder.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <simdjson.h>

#include "window_manager_session.hpp"

namespace brantwell::testing {

namespace {

constexpr std::chrono::seconds kStartBound{10};
constexpr std::chrono::milliseconds kPollStep{10};

/// The value of the hex digit `digit`.
int hex_value(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  throw std::runtime_error(std::string("the record holds a payload that is not hex: '") + digit +
                           "'");
}

/// The bytes that the hex digits `hex` stand for.
std::string from_hex(std::string_view hex) {
  // The loop below takes digits in pairs and would read past the end of an odd count.
  if (hex.size() % 2 != 0) throw std::runtime_error("the record holds an odd count of hex digits");
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    // "6f" gives 6 * 16 + 15 = 111, the letter o.
    bytes += static_cast<char>(hex_value(hex[i]) * 16 + hex_value(hex[i + 1]));
  }
  return bytes;
}

}  // namespace

RecordedCommands recorded_commands(std::string_view record) {
  // A command and its reply both carry type 0 in i3's IPC protocol, so the sender decides which of
  // the two an entry is.
  constexpr std::uint64_t kRunCommand = 0;
  RecordedCommands commands;
  simdjson::dom::parser parser;
  for (std::size_t end; (end = record.find('\n')) != std::string_view::npos;
       record.remove_prefix(end + 1)) {
    const simdjson::dom::element entry = parser.parse(record.data(), end);
    std::string_view from;
    // The order matters: get() yields a nonzero error when "from" is absent, which skips the entry
    // before "type" is read, and value() would throw on a missing field.
    if (entry["kind"].get_string().value() != "message" || entry["from"].get(from) ||
        entry["type"].get_uint64().value() != kRunCommand) {
      continue;
    }
    if (from == "client") {
      // from_hex() copies the payload out, which is needed because the parser reuses its buffers
      // for the next line.
      commands.sent.push_back(from_hex(entry["payload"].get_string().value()));
    } else {
      ++commands.answered;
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
  while (!std::filesystem::exists(socket_path)) {
    // Checking the process too ends the wait early when the recorder exits before its socket
    // appears.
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

void IpcRecorder::read_new_lines() {
  std::ifstream file(record_path_, std::ios::binary);
  // read_ is a byte offset, which fits the file because it is opened in binary mode.
  file.seekg(static_cast<std::streamoff>(read_));
  std::ostringstream added;
  added << file.rdbuf();
  const std::string text = added.str();
  const std::size_t whole = text.rfind('\n') + 1;  // 0 when no line has ended yet
  // With 120 bytes of whole lines and 30 of an unfinished one, only the 120 are parsed and skipped
  // next time; the 30 are read again once complete. A parse error throws before any member
  // changes.
  RecordedCommands added_commands = recorded_commands(std::string_view(text).substr(0, whole));
  for (std::string& command : added_commands.sent) commands_.push_back(std::move(command));
  answered_ += added_commands.answered;
  read_ += whole;
}

}  // namespace brantwell::testing
