// A one-thread client doing brantwell's job in a single coroutine on Asio's
// sockets, with brantwell's strict decoder and split decision: what an event
// costs on Asio's readiness model alone, before brantwell's two loops, its
// channel and its worker pool (bench/real_i3).

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include <simdjson.h>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/read.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "fake_window_manager.hpp"
#include "ipc/protocol.hpp"
#include "layout/json_decoder.hpp"
#include "layout/split_decision.hpp"
#include "message_types.hpp"
#include "supervision/command.hpp"
#include "tree_decoder.hpp"
#include "tree_search.hpp"

namespace {

using asio::local::stream_protocol;
using brantwell::bench::kGetTree;
using brantwell::bench::kRunCommand;
using brantwell::bench::kSubscribe;
using brantwell::testing::frame;

/// Reads one whole message into `buffer`, padded for simdjson; its payload.
asio::awaitable<simdjson::padded_string_view> read_message(stream_protocol::socket& socket,
                                                           std::vector<char>& buffer) {
  std::array<char, brantwell::kIpcHeaderSize> header;
  co_await asio::async_read(socket, asio::buffer(header), asio::use_awaitable);
  std::uint32_t length = 0;
  std::memcpy(&length, header.data() + brantwell::kIpcLengthOffset, sizeof length);
  if (buffer.size() < length + simdjson::SIMDJSON_PADDING) {
    buffer.resize(length + simdjson::SIMDJSON_PADDING);
  }
  co_await asio::async_read(socket, asio::buffer(buffer.data(), length), asio::use_awaitable);
  co_return simdjson::padded_string_view(buffer.data(), length, buffer.size());
}

/// Serves window events until the window manager closes the event connection.
asio::awaitable<void> serve(std::string path) {
  const auto executor = co_await asio::this_coro::executor;
  stream_protocol::socket events(executor);
  stream_protocol::socket tree(executor);
  stream_protocol::socket commands(executor);
  for (stream_protocol::socket* socket : {&events, &tree, &commands}) {
    socket->connect(stream_protocol::endpoint(path));
    socket->non_blocking(true);
  }
  std::vector<char> event_buffer;
  std::vector<char> tree_buffer;
  std::vector<char> reply_buffer;
  co_await asio::async_write(events, asio::buffer(frame(kSubscribe, R"(["window"])")),
                             asio::use_awaitable);
  co_await read_message(events, event_buffer);

  const std::string get_tree = frame(kGetTree);
  brantwell::TreeDecoder decoder;
  while (true) {
    auto event = decoder.decoder().decode_window_event(co_await read_message(events, event_buffer));
    if (!event) throw std::runtime_error(event.failure().message());
    if (event->change != brantwell::WindowEventChange::Focus) continue;
    co_await asio::async_write(tree, asio::buffer(get_tree), asio::use_awaitable);
    auto root = decoder.decode(co_await read_message(tree, tree_buffer));
    if (!root) throw std::runtime_error(root.failure().message());
    const auto command = brantwell::decide_split(event->container, *root).command;
    // As brantwell does: the tree's lists serve the next tree.
    decoder.recycle(std::move(root).value());
    if (!command) continue;
    const std::string message = frame(kRunCommand, brantwell::CommandText(*command).view());
    co_await asio::async_write(commands, asio::buffer(message), asio::use_awaitable);
    co_await read_message(commands, reply_buffer);
  }
}

}  // namespace

int main() {
  const char* path = std::getenv("I3SOCK");
  if (path == nullptr) {
    std::fprintf(stderr, "asio_client: I3SOCK is not set\n");
    return 1;
  }
  asio::io_context context(1);
  std::exception_ptr failure;
  asio::co_spawn(context, serve(path), [&](std::exception_ptr fault) { failure = fault; });
  context.run();
  if (!failure) return 0;
  try {
    std::rethrow_exception(failure);
  } catch (const asio::system_error& error) {
    // The window manager closing the event connection is the ordinary end.
    if (error.code() == asio::error::eof) return 0;
    std::fprintf(stderr, "asio_client: %s\n", error.what());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "asio_client: %s\n", error.what());
  }
  return 1;
}
