// A one-thread client that makes exactly the messages of brantwell's job on
// blocking sockets, reads every reply whole and looks at none of it: for each
// focus event it fetches the tree, drops it unread and splits the container
// side by side. The floor of I/O under any client's CPU per event
// (bench/real_i3).

#include <stdexcept>

#include "blocking_client.hpp"
#include "supervision/command.hpp"

namespace {

void serve(brantwell::bench::BlockingClient& client) {
  while (const auto payload = client.next_event()) {
    const auto id = brantwell::bench::focused_container(*payload);
    if (!id) continue;
    client.fetch_tree();
    using brantwell::SplitDirection;
    client.run_command(
        brantwell::CommandText({brantwell::Aim::ContainerId, *id, SplitDirection::Horizontal})
            .view());
  }
}

}  // namespace

int main() { return brantwell::bench::run_blocking_client("io_client", serve); }
