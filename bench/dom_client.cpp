// A one-thread client doing brantwell's job on blocking sockets with
// simdjson's DOM: for each window that gets the focus it fetches the tree,
// finds the container's parent and, unless that is stacked or tabbed, splits
// the container along its window's longer side. A yardstick for the CPU that
// brantwell spends per event (bench/real_i3).

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <simdjson.h>

#include "blocking_client.hpp"
#include "supervision/command.hpp"

namespace {

using simdjson::dom::element;

/// The layout of the tiling parent of the container `id` under `root`, found
/// depth first through "nodes"; nothing when the container is not there.
std::optional<std::string_view> parent_layout(element root, std::uint64_t id) {
  std::vector<element> pending{root};
  while (!pending.empty()) {
    const element node = pending.back();
    pending.pop_back();
    for (const element child : node["nodes"].get_array()) {
      if (child["id"].get_uint64().value() == id) return node["layout"].get_string().value();
      pending.push_back(child);
    }
  }
  return std::nullopt;
}

void serve(brantwell::bench::BlockingClient& client) {
  simdjson::dom::parser event_parser;
  simdjson::dom::parser tree_parser;
  while (const auto payload = client.next_event()) {
    const element event = event_parser.parse(payload->data(), payload->size(), false);
    if (event["change"].get_string().value() != "focus") continue;
    const element container = event["container"];
    const element tree = tree_parser.parse(client.fetch_tree());
    const std::uint64_t id = container["id"].get_uint64().value();
    const auto layout = parent_layout(tree, id);
    if (layout == "stacked" || layout == "tabbed") continue;
    const element rect = container["window_rect"];
    const bool wider = rect["width"].get_uint64().value() > rect["height"].get_uint64().value();
    using brantwell::SplitDirection;
    client.run_command(
        brantwell::CommandText({brantwell::Aim::ContainerId, id,
                                wider ? SplitDirection::Horizontal : SplitDirection::Vertical})
            .view());
  }
}

}  // namespace

int main() { return brantwell::bench::run_blocking_client("dom_client", serve); }
