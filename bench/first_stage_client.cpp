// The I/O client (bench/io_client.cpp) that also runs simdjson's first stage,
// as brantwell's decoder does, over each tree before it drops it: the floor
// of any validating decode's CPU per event (bench/real_i3).

#include <stdexcept>

#include "blocking_client.hpp"
#include "json/structural_index.hpp"
#include "supervision/command.hpp"

namespace {

void serve(brantwell::bench::BlockingClient& client) {
  brantwell::StructuralIndex index;
  while (const auto payload = client.next_event()) {
    const auto id = brantwell::bench::focused_container(*payload);
    if (!id) continue;
    if (index.index(client.fetch_tree()) != simdjson::SUCCESS) {
      throw std::runtime_error("the tree is not JSON");
    }
    using brantwell::SplitDirection;
    client.run_command(
        brantwell::CommandText({brantwell::Aim::ContainerId, *id, SplitDirection::Horizontal})
            .view());
  }
}

}  // namespace

int main() { return brantwell::bench::run_blocking_client("first_stage_client", serve); }
