// sender_loop.cpp: the loop that subscribes to window events and turns each focus into a
// split command on the command channel.
#include "layout/sender_loop.hpp"

#include <malloc.h>

#include <string_view>

#include <asio/this_coro.hpp>

#include "ipc/event_reader.hpp"
#include "ipc/ipc_connection.hpp"
#include "ipc/protocol.hpp"
#include "layout/json_decoder.hpp"
#include "layout/split_decision.hpp"
#include "layout/window_event_frame.hpp"
#include "logging/log.hpp"
#include "text/debug_form.hpp"

namespace brantwell {
namespace {

/// The SUBSCRIBE payload: the subscription names of the wanted event kinds as
/// a compact JSON array. Only window events are wanted.
constexpr std::string_view kWindowSubscription = R"(["window"])";
static_assert(subscription_name(EventKind::Window) == "window");

/// The DEBUG line's word for what the focused container's parent is.
std::string_view tabbed_parent_text(Parent parent) {
  switch (parent) {
    case Parent::TabbedOrStacked: return "true";
    case Parent::UnknownLayout: return "unknown";
    default: return "false";
  }
}

/// Writes a WARN line for each value that the payload just decoded held and
/// that the run has not met before; `where` says where it was met.
void report_new_values(const JsonDecoder& decoder, std::string_view where) {
  for (const NewValue& value : decoder.new_values()) {
    logging::log(logging::Level::Warn, logging::kProgram, [&](std::string& line) {
      line += value.kind == NewValue::Kind::Key ? "new key " : "new value ";
      if (value.kind == NewValue::Kind::Integer) {
        line += value.text;
      } else {
        append_quoted(line, value.text);
      }
      line += " for ";
      line += value.field;
      line += where;
      line += ", accepted";
    });
  }
}

/// Sends `type` on `connection` and reads the reply, whose type must be a
/// request type, into `storage` when it has room.
asio::awaitable<Result<IpcMessage>> request(IpcConnection& connection, MessageType type,
                                            std::optional<std::string_view> payload,
                                            PaddedBytes storage) {
  if (auto sent = co_await connection.send_message(type, payload); !sent) {
    co_return std::move(sent).failure();
  }
  auto reply = co_await connection.read_message(std::move(storage));
  if (reply && reply->message_type >= kReplyTypeCount)
    co_return Failure("Unknown message type found");
  co_return reply;
}

/// Handles one focus event: fetches the tree into `reply_storage`, reads from
/// it the container's placement (validating the whole reply, building no
/// tree), logs the finding, and queues the split that the placement gives, if
/// any.
asio::awaitable<Status> handle_focus(const WindowEvent& focus, IpcConnection& tree_connection,
                                     PaddedBytes& reply_storage, JsonDecoder& decoder,
                                     CommandSender& commands) {
  const Container& container = focus.container;
  SplitDecision decision;
  {
    auto reply = co_await request(tree_connection, MessageType::GET_TREE, std::nullopt,
                                  std::move(reply_storage));
    if (!reply) co_return std::move(reply).failure();
    auto placement =
        decoder.find_placement(reply->payload.padded(), container.id, parent_for(container.layout));
    if (!placement) co_return std::move(placement).failure();
    report_new_values(decoder, " in the tree");
    decision = decide_split(container, *placement);
    reply_storage = std::move(reply->payload);
  }
  // The tree is handled; a huge one leaves large buffers behind: the
  // decoder's, and the reply's own, which is freed as well rather than kept
  // for the next reply; malloc_trim hands that memory back to the system.
  bool released = decoder.release_large_buffers();
  if (reply_storage.size() > JsonDecoder::kLargePayload) {
    reply_storage = PaddedBytes();
    released = true;
  }
  if (released) ::malloc_trim(0);
  logging::log(logging::Level::Debug, logging::kProgram, [&](std::string& line) {
    line += "name=";
    append_debug_form(line, container.name);
    line += ", tabbed_parent=";
    line += tabbed_parent_text(decision.parent);
  });
  if (!decision.command) co_return Status();
  co_return co_await commands.put(*decision.command);
}

}  // namespace

asio::awaitable<Status> sender_loop(CommandSender commands) {
  const auto executor = co_await asio::this_coro::executor;
  JsonDecoder decoder;

  auto event_connection = co_await IpcConnection::connect(executor);
  if (!event_connection) co_return std::move(event_connection).failure();
  auto subscribed = co_await request(*event_connection, MessageType::SUBSCRIBE, kWindowSubscription,
                                     PaddedBytes());
  if (!subscribed) co_return std::move(subscribed).failure();
  // A subscription that the window manager refuses is not a failure here: the
  // event stream then simply carries nothing.
  if (auto reply = decoder.decode_subscribe_reply(subscribed->payload.padded()); !reply) {
    co_return std::move(reply).failure();
  }
  // Declared before the tree connection, so that leaving closes the tree
  // connection first, then the event connection.
  EventReader events(std::move(event_connection).value());
  auto tree = co_await IpcConnection::connect(executor);
  if (!tree) co_return std::move(tree).failure();
  // Every tree is read into the same storage, which grows to the largest.
  PaddedBytes reply_storage;

  while (true) {
    auto item = co_await events.next_event();
    if (auto* failure = std::get_if<Failure>(&item)) co_return std::move(*failure);
    // The end of the stream, a fault of the stream, an event of another kind
    // or a window event that does not decode all end the loop normally: the
    // window manager has stopped talking to us.
    auto* frame = std::get_if<EventFrame>(&item);
    if (!frame || frame->kind != EventKind::Window) break;
    auto decoded = decode_window_frame(*frame, decoder);
    if (auto* failure = std::get_if<Failure>(&decoded)) co_return std::move(*failure);
    auto* event = std::get_if<WindowEvent>(&decoded);
    if (!event) break;
    report_new_values(decoder, " in a window event");
    if (event->change != WindowEventChange::Focus) {
      // A huge event leaves large buffers behind.
      if (decoder.release_large_buffers()) ::malloc_trim(0);
      continue;
    }
    if (auto handled = co_await handle_focus(*event, *tree, reply_storage, decoder, commands);
        !handled) {
      co_return handled;
    }
  }

  // Leaving closes the connections and only then releases the sending end, so
  // this line comes before the receiver can see the end of the channel.
  logging::log(logging::Level::Debug, logging::kProgram, "Sender loop ended");
  co_return Status();
}

}  // namespace brantwell
