// The I/O client (bench/io_client.cpp) that also runs simdjson's first stage,
// as brantwell's decoder does, over each tree before it drops it: the floor
// of any validating decode's CPU per event (bench/real_i3).

#include <stdexcept>

#include "blocking_client.hpp"
#include "json/structural_index.hpp"

int main() {
  brantwell::StructuralIndex index;
  return brantwell::bench::run_floor_client("first_stage_client",
                                            [&index](simdjson::padded_string_view tree) {
                                              if (index.index(tree) != simdjson::SUCCESS)
                                                throw std::runtime_error("the tree is not JSON");
                                            });
}
