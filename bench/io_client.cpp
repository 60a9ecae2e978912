// A one-thread client that makes exactly the messages of brantwell's job on
// blocking sockets, reads every reply whole and looks at none of it: for each
// focus event it fetches the tree, drops it unread and splits the container
// side by side. The floor of I/O under any client's CPU per event
// (bench/real_i3).

#include "blocking_client.hpp"

int main() {
  return brantwell::bench::run_floor_client("io_client", [](simdjson::padded_string_view) {});
}
