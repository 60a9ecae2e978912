// event_reader.hpp: the event reader, which yields the next event frame of the subscribed
// connection, read through the event buffer.
#pragma once

#include <cstddef>

#include <asio/awaitable.hpp>

#include "ipc/event_frame.hpp"
#include "ipc/ipc_connection.hpp"

namespace brantwell {

/// Reads the events of a subscribed connection, one frame at a time, through
/// a buffer that grows to the largest frame.
class EventReader {
 public:
  explicit EventReader(IpcConnection connection) : connection_(std::move(connection)) {}

  /// The next item of the stream, reading from the connection as needed. A
  /// frame's payload lies in the reader's buffer and stays valid until the
  /// next call.
  asio::awaitable<EventItem> next_event();

 private:
  /// Takes the frame at the front of the buffer, if a whole one is there; it
  /// leaves the buffer at the next call.
  std::optional<EventItem> take_frame();

  IpcConnection connection_;
  EventBuffer buffer_;
  /// The size of the frame handed out last, still in the buffer.
  std::size_t handed_out_ = 0;
  bool end_ = false;
  bool readable_ = false;
};

}  // namespace brantwell
