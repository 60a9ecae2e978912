#include "fuzz_targets.hpp"

#include <array>

namespace brantwell::fuzzing {
namespace {

/// Each target, under the name of its corpus folders and its executable.
constexpr std::array kTargets = {
    FuzzTarget{"tree_node", fuzz_tree_node},
    FuzzTarget{"tiled_parent", fuzz_tiled_parent},
    FuzzTarget{"window_event", fuzz_window_event},
    FuzzTarget{"subscribe_reply", fuzz_subscribe_reply},
    FuzzTarget{"event_frames", fuzz_event_frames},
    FuzzTarget{"log_spec", fuzz_log_spec},
    FuzzTarget{"debug_form", fuzz_debug_form},
};

}  // namespace

const std::span<const FuzzTarget> kFuzzTargets = kTargets;

}  // namespace brantwell::fuzzing
