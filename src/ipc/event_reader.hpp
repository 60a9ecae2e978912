#pragma once

#include <asio/awaitable.hpp>

#include "ipc/ipc_connection.hpp"
#include "ipc/event_buffer.hpp"
#include "ipc/event_frame.hpp"
#include "layout/json_decoder.hpp"

namespace brantwell {

/// Reads the events of a subscribed connection, one frame at a time, through
/// a buffer that grows to the largest frame.
class EventReader {
 public:
  explicit EventReader(IpcConnection connection) : connection_(std::move(connection)) {}

  /// The next item of the stream, reading from the connection as needed.
  asio::awaitable<EventItem> next_event();

 private:
  IpcConnection connection_;
  EventBuffer buffer_;
  JsonDecoder decoder_;
  bool end_ = false;
  bool readable_ = false;
};

}  // namespace brantwell
