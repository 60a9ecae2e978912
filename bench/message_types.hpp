#pragma once

#include "fake_window_manager.hpp"

namespace brantwell::bench {

// The i3 IPC message types the benchmarks exchange, as the fake window manager names them.
using testing::kGetTree;
using testing::kRunCommand;
using testing::kSubscribe;
using testing::kWindowEvent;

}  // namespace brantwell::bench
