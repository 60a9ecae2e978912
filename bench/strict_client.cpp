// A one-thread client doing brantwell's job on blocking sockets with
// brantwell's own strict decoder and split decision: the least brantwell's
// asynchronous loops could cost per event on top of their decoding
// (bench/real_i3).

#include <stdexcept>

#include "blocking_client.hpp"
#include "layout/json_decoder.hpp"
#include "layout/split_decision.hpp"
#include "supervision/command.hpp"
#include "tree_decoder.hpp"
#include "tree_search.hpp"

namespace {

void serve(brantwell::bench::BlockingClient& client) {
  brantwell::TreeDecoder decoder;
  brantwell::JsonDecoder& events = decoder.decoder();
  while (const auto payload = client.next_event()) {
    auto event = events.decode_window_event(*payload);
    if (!event) throw std::runtime_error(event.failure().message());
    if (event->change != brantwell::WindowEventChange::Focus) continue;
    auto tree = decoder.decode(client.fetch_tree());
    if (!tree) throw std::runtime_error(tree.failure().message());
    const auto command = brantwell::decide_split(event->container, *tree).command;
    // As brantwell does: the tree's lists serve the next tree.
    decoder.recycle(std::move(tree).value());
    if (command) client.run_command(brantwell::CommandText(*command).view());
  }
}

}  // namespace

int main() { return brantwell::bench::run_blocking_client("strict_client", serve); }
